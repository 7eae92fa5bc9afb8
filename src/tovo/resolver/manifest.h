// Resolved recipe graphs as the registry sends them: the manifest record, its
// nodes and edges, and the digest that binds the graph's shape to its pins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/record.h"

namespace tovo::resolver {

// A node's recipe document as received, numbers with their decimal text. It
// decodes only from a JSON object (or null, which leaves it null), so that any
// other JSON type in a registry answer fails as invalid data.
struct NodeContent : base::json::Value {
  using Value::Value;
  NodeContent() = default;
  NodeContent(base::json::Value v) : Value(std::move(v)) {}
};

}  // namespace tovo::resolver

template <>
struct base::json::Codec<tovo::resolver::NodeContent> {
  static void Encode(Writer& w, const tovo::resolver::NodeContent& v) { w.Write(v); }
  template <Source S>
  static bool Decode(const S& v, tovo::resolver::NodeContent& out) {
    if (!v.is_null() && !v.is_object()) return false;
    out = Copy(v);
    return true;
  }
  static bool Empty(const tovo::resolver::NodeContent& v) { return Codec<Value>::Empty(v); }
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
  std::optional<std::vector<std::string>> roots;
  std::optional<std::vector<Node>> nodes;
  std::optional<std::vector<Edge>> edges;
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
