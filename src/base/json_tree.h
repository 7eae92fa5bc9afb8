// A read-only JSON document for large answers: one flat array of 16-byte nodes in
// an arena freed at once, strings without escapes and number texts as views into
// the retained text. It reads exactly as Read does (same options, bounds, failures
// and messages); ToValue copies a part out as a Value that outlives the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"

namespace base::json {

class TreeNode : public KindTests<TreeNode> {
 public:
  TreeNode() = default;  // null

  Kind kind() const { return static_cast<Kind>(bits_ & kKindMask); }

  bool as_bool() const { return count() != 0; }
  std::string_view number_text() const { return {static_cast<const char*>(p_), count()}; }
  std::string_view as_string() const { return {static_cast<const char*>(p_), count()}; }

  // Elements of an array, or members of an object; 0 for scalars.
  std::size_t size() const { return is_array() || is_object() ? count() : 0; }
  // An array's elements.
  std::span<const TreeNode> elements() const { return {children(), is_array() ? count() : 0}; }
  // An object's members in ascending byte order of their keys.
  std::string_view key(std::size_t i) const { return children()[2 * i].as_string(); }
  const TreeNode& value(std::size_t i) const { return children()[2 * i + 1]; }

  // The member `key` of an object, or nullptr (also when this is no object).
  const TreeNode* find(std::string_view key) const;

 private:
  friend class TreeBuilder;
  static constexpr std::uint64_t kKindMask = 7;

  TreeNode(Kind kind, const void* p, std::size_t count)
      : p_(p), bits_(static_cast<std::uint64_t>(count) << 3 | static_cast<std::uint64_t>(kind)) {}

  std::size_t count() const { return static_cast<std::size_t>(bits_ >> 3); }
  const TreeNode* children() const { return static_cast<const TreeNode*>(p_); }

  // Text of a string or number; an array's elements; an object's members as
  // key and value nodes in turn.
  const void* p_ = nullptr;
  // The kind in the low three bits; above them the length, element or member
  // count, or 1 for true.
  std::uint64_t bits_ = 0;
};
static_assert(sizeof(TreeNode) == 16);

class Tree {
 public:
  // Reads `text` (which the document keeps) as Read would with `options`.
  static std::expected<Tree, ReadError> Parse(std::string text, const ReadOptions& options = {});

  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;
  ~Tree();

  const TreeNode& root() const;

 private:
  struct Storage;
  explicit Tree(std::unique_ptr<Storage> s);
  std::unique_ptr<Storage> s_;
};

// A deep copy of `node` that owns all of its text.
Value ToValue(const TreeNode& node);

// What a walk of either tree needs beyond the accessors Value and TreeNode share:
// an array's elements, and an object's members.
inline const Array& Elements(const Value& v) { return v.as_array(); }
inline std::span<const TreeNode> Elements(const TreeNode& n) { return n.elements(); }

// Calls f(key, value) for each member of an object in ascending byte order of
// the keys, until f returns false; false when it did.
template <class F>
bool EachMember(const Value& v, F&& f) {
  for (const auto& [k, e] : v.as_object()) {
    if (!f(std::string_view(k), e)) return false;
  }
  return true;
}
template <class F>
bool EachMember(const TreeNode& n, F&& f) {
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (!f(n.key(i), n.value(i))) return false;
  }
  return true;
}

}  // namespace base::json
