// Resolved recipe graphs as the registry sends them: the manifest record, its
// nodes and edges, and the digest that binds the graph's shape to its pins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/json_tree.h"
#include "base/record.h"
#include "base/record_list.h"

namespace tovo::resolver {

// A node's recipe document as received, numbers with their decimal text. It
// decodes only from a JSON object (or null, which leaves it null), so that any
// other JSON type in a registry answer fails as invalid data. Decoded by
// DecodeViewing it views the answer's node instead (viewed()); the Value
// accessors below read either, and the mutable ones take a copy first.
struct NodeContent : base::json::Value {
  using Value::Value;
  NodeContent() = default;
  NodeContent(base::json::Value v) : Value(std::move(v)) {}

  // Content that reads `node` of `*doc` in place.
  static NodeContent Viewing(base::json::Held doc, const base::json::TreeNode* node) {
    NodeContent c;
    c.doc_ = std::move(doc);
    c.node_ = node;
    return c;
  }

  // The document node this content views, or nullptr when it holds its value.
  const base::json::TreeNode* viewed() const { return node_; }

  // f(the node viewed) or f(the Value held).
  template <class F>
  decltype(auto) Read(F&& f) const {
    if (node_) return f(*node_);
    return f(static_cast<const Value&>(*this));
  }

  // f(the object node viewed) or f(the Object held), for content that is an object.
  template <class F>
  decltype(auto) ReadObject(F&& f) const {
    if (node_) return f(*node_);
    return f(Value::as_object());
  }

  base::json::Kind kind() const { return node_ ? node_->kind() : Value::kind(); }
  bool is_null() const { return kind() == base::json::Kind::Null; }
  bool is_object() const { return kind() == base::json::Kind::Object; }
  base::json::Object& as_object() {
    Own();
    return Value::as_object();
  }
  const base::json::Object& as_object() const { return Value::as_object(); }
  base::json::Value* find(std::string_view key) {
    Own();
    return Value::find(key);
  }
  const base::json::Value* find(std::string_view key) const { return Value::find(key); }

  // A viewed content becomes a Value of its own.
  void Own() {
    if (!node_) return;
    static_cast<Value&>(*this) = base::json::ToValue(*node_);
    node_ = nullptr;
    doc_.reset();
  }

 private:
  base::json::Held doc_;
  const base::json::TreeNode* node_ = nullptr;
};

}  // namespace tovo::resolver

template <>
struct base::json::Codec<tovo::resolver::NodeContent> {
  static void Encode(Writer& w, const tovo::resolver::NodeContent& v) {
    v.Read([&](const auto& c) { w.Write(c); });
  }
  template <Source S>
  static bool Decode(const S& v, tovo::resolver::NodeContent& out) {
    if (!v.is_null() && !v.is_object()) return false;
    if constexpr (std::is_same_v<S, TreeNode>) {
      if (const Held* doc = ViewedDocument()) {
        out = tovo::resolver::NodeContent::Viewing(*doc, &v);
        return true;
      }
    }
    out = Copy(v);
    return true;
  }
  static bool Empty(const tovo::resolver::NodeContent& v) {
    return v.Read([](const auto& c) { return IsEmptyValue(c); });
  }
};

namespace tovo::resolver {

struct Node {
  std::string ref;
  std::string hash;
  NodeContent content;

  static constexpr auto kFields =
      std::tuple{base::json::F("ref", &Node::ref), base::json::F("content_hash", &Node::hash),
                 base::json::F("content", &Node::content)};
};

struct Edge {
  std::string parent;
  std::string child;
  std::string alias;
  bool required = false;
  std::int64_t position = 0;

  static constexpr auto kFields = std::tuple{
      base::json::F("parent", &Edge::parent), base::json::F("child", &Edge::child),
      base::json::F("alias", &Edge::alias, base::json::Omit::Empty),
      base::json::F("required", &Edge::required), base::json::F("position", &Edge::position)};
};

// Lists stay unset when the registry leaves them out or sends null. An unset
// list is printed as null, an empty one as []; the digest takes unset roots and
// edges as null and unset nodes as [].
struct Manifest {
  std::string policy;
  std::optional<base::json::List<std::string>> roots;
  std::optional<base::json::List<Node>> nodes;
  std::optional<base::json::List<Edge>> edges;
  std::string digest;

  static constexpr auto kFields = std::tuple{
      base::json::F("policy", &Manifest::policy), base::json::F("roots", &Manifest::roots),
      base::json::F("nodes", &Manifest::nodes), base::json::F("edges", &Manifest::edges),
      base::json::F("resolved_digest", &Manifest::digest)};
};

// The exact bytes that are hashed, after the domain tag and its zero byte.
std::string DigestJson(const Manifest& m);

// "sha256:" and 64 lowercase hex digits over "tovo.resolve.v1", a zero byte and
// DigestJson. Node contents are not part of it.
std::string Digest(const Manifest& m);

}  // namespace tovo::resolver
