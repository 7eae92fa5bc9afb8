// The YAML node list: one document read into a flat list of nodes for the tree walk
// (no recursion, no values built yet), leaving out what the walk never reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tovo/recipe/internal.h"

namespace tovo::recipe::internal {

inline constexpr std::size_t kMaxDepth = 32;
inline constexpr std::size_t kMaxItems = 256;
inline constexpr std::size_t kMaxKeys = 256;

enum class YamlNodeType : std::uint8_t { Scalar, Sequence, Mapping, Alias };

// One node of the document as the parser read it.
struct YamlNode {
  YamlNodeType type = YamlNodeType::Scalar;
  bool tagged = false;  // written with an explicit tag, which is `tag`
  Tag tag = Tag::Str;
  bool anchored = false;
  bool plain = false;
  // More children than a list or object may hold; the rest were not recorded.
  bool oversized = false;
  std::uint32_t count = 0;  // children recorded: items, or keys and values in turn
  std::uint32_t end = 0;    // index one past this node's subtree
  std::string text;
};

// Reads exactly one YAML document into `nodes`, in document order, each node
// followed by its subtree. The failures are the whole-input messages
// ("/: invalid YAML/JSON: ...", "/: exactly one document is required").
base::Status ReadYaml(std::string_view bytes, std::vector<YamlNode>& nodes);

}  // namespace tovo::recipe::internal
