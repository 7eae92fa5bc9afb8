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
  static bool Decode(const Value& v, tovo::resolver::NodeContent& out) {
    if (!v.is_null() && !v.is_object()) return false;
    out = v;
    return true;
  }
  static bool Empty(const tovo::resolver::NodeContent& v) { return Codec<Value>::Empty(v); }
};

namespace tovo::resolver {

struct Node {
  std::string Ref;
  std::string Hash;
  NodeContent Content;

  static constexpr auto kFields = std::tuple{
      base::json::F("ref", &Node::Ref),
      base::json::F("content_hash", &Node::Hash),
      base::json::F("content", &Node::Content)};
};

struct Edge {
  std::string Parent;
  std::string Child;
  std::string Alias;
  bool Required = false;
  std::int64_t Position = 0;

  static constexpr auto kFields = std::tuple{
      base::json::F("parent", &Edge::Parent),
      base::json::F("child", &Edge::Child),
      base::json::F("alias", &Edge::Alias, base::json::Omit::Empty),
      base::json::F("required", &Edge::Required),
      base::json::F("position", &Edge::Position)};
};

// Lists stay unset when the registry leaves them out or sends null: an unset
// list is digested (and printed) as null, an empty one as [].
struct Manifest {
  std::string Policy;
  std::optional<std::vector<std::string>> Roots;
  std::optional<std::vector<Node>> Nodes;
  std::optional<std::vector<Edge>> Edges;
  std::string Digest;

  static constexpr auto kFields = std::tuple{
      base::json::F("policy", &Manifest::Policy),
      base::json::F("roots", &Manifest::Roots),
      base::json::F("nodes", &Manifest::Nodes),
      base::json::F("edges", &Manifest::Edges),
      base::json::F("resolved_digest", &Manifest::Digest)};
};

// The exact bytes that are hashed, after the domain tag and its zero byte.
std::string DigestJson(const Manifest& m);

// "sha256:" and 64 lowercase hex digits over "tovo.resolve.v1", a zero byte and
// DigestJson. Node contents are not part of it.
std::string Digest(const Manifest& m);

}  // namespace tovo::resolver
