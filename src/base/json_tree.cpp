#include "base/json_tree.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "base/arena.h"
#include "base/json_parse.h"

namespace base::json {

struct Tree::Storage {
  std::string text;
  Arena arena;
  TreeNode root;
};

Tree::Tree(std::unique_ptr<Storage> s) : s_(std::move(s)) {}
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;
Tree::~Tree() = default;

const TreeNode& Tree::root() const { return s_->root; }

const TreeNode* TreeNode::find(std::string_view k) const {
  if (!is_object()) return nullptr;
  std::size_t lo = 0, hi = count();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = key(mid).compare(k);
    if (c == 0) return &value(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Builds the node array from the tokenizer's events. Each open container collects
// its children in a buffer of its nesting level (reused by the next container at
// that level); on close the children move into the arena, or a large buffer is
// handed to the arena whole, so that a long array is never held twice.
class TreeBuilder : public internal::HandlerBase<TreeBuilder> {
 public:
  TreeBuilder(const ReadOptions& o, std::string_view text, Arena& arena)
      : opts_(o), text_(text), arena_(arena) {}
  ~TreeBuilder() {
    for (Level& l : levels_) FreeBlock(l.nodes, l.capacity * sizeof(TreeNode));
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  bool on_object_begin(boost::system::error_code&) {
    Open(true);
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    Close(true);
    return true;
  }
  bool on_array_begin(boost::system::error_code&) {
    Open(false);
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code&) {
    Close(false);
    return true;
  }

  bool on_key(std::string_view s, std::size_t, boost::system::error_code& ec) {
    const std::string_view key = Text(s);
    if (opts_.refuse_duplicates && !levels_[depth_ - 1].keys.insert(key).second) {
      return Refuse(ReadFailure::Duplicate, ec);
    }
    Push(TreeNode(Kind::String, key.data(), key.size()));
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::system::error_code&) {
    const std::string_view str = Text(s);
    Push(TreeNode(Kind::String, str.data(), str.size()));
    return true;
  }
  bool on_bool(bool b, boost::system::error_code&) {
    Push(TreeNode(Kind::Bool, nullptr, b ? 1 : 0));
    return true;
  }
  bool on_null(boost::system::error_code&) {
    Push(TreeNode());
    return true;
  }

  const TreeNode& root() const { return root_; }

 private:
  friend class internal::HandlerBase<TreeBuilder>;

  // Children of the open container at one nesting level: elements, or keys and
  // values in turn.
  struct Level {
    TreeNode* nodes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    // Keys seen so far, when duplicates are refused.
    std::unordered_set<std::string_view> keys;
  };

  // Member of an object while its children are sorted.
  struct Member {
    TreeNode key, value;
  };

  // A buffer of children at least this large goes to the arena as it is.
  static constexpr std::size_t kHandOver = 4096;

  void Open(bool object) {
    if (depth_ == levels_.size()) levels_.emplace_back();
    Level& l = levels_[depth_++];
    l.size = 0;
    if (object && opts_.refuse_duplicates) l.keys.clear();
  }

  void Close(bool object) {
    Level& l = levels_[--depth_];
    std::size_t n = l.size;
    if (object) n = 2 * SortMembers(l.nodes, n / 2);
    const TreeNode* children = nullptr;
    if (n >= kHandOver) {
      arena_.Adopt(l.nodes, l.capacity * sizeof(TreeNode));
      children = l.nodes;
      l.nodes = nullptr;
      l.capacity = 0;
    } else if (n > 0) {
      void* p = arena_.Allocate(n * sizeof(TreeNode), alignof(TreeNode));
      std::memcpy(p, l.nodes, n * sizeof(TreeNode));
      children = static_cast<const TreeNode*>(p);
    }
    l.size = 0;
    Push(TreeNode(object ? Kind::Object : Kind::Array, children, object ? n / 2 : n));
  }

  // Sorts the members (keys and values in turn) by key in byte order and keeps, of
  // equal keys, the last one read. Returns the number of members kept.
  std::size_t SortMembers(TreeNode* nodes, std::size_t n) {
    auto key = [nodes](std::size_t i) { return nodes[2 * i].as_string(); };
    bool ascending = true;
    for (std::size_t i = 1; i < n && ascending; ++i) ascending = key(i - 1) < key(i);
    if (ascending) return n;
    members_.resize(n);
    for (std::size_t i = 0; i < n; ++i) members_[i] = Member{nodes[2 * i], nodes[2 * i + 1]};
    std::stable_sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) {
      return a.key.as_string() < b.key.as_string();
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n && members_[i].key.as_string() == members_[i + 1].key.as_string()) continue;
      nodes[2 * kept] = members_[i].key;
      nodes[2 * kept + 1] = members_[i].value;
      ++kept;
    }
    return kept;
  }

  void Push(const TreeNode& n) {
    if (depth_ == 0) {
      root_ = n;
      return;
    }
    Level& l = levels_[depth_ - 1];
    if (l.size == l.capacity) {
      const std::size_t grown = l.capacity ? 2 * l.capacity : 16;
      l.nodes = static_cast<TreeNode*>(GrowBlock(l.nodes, l.size * sizeof(TreeNode),
                                                 l.capacity * sizeof(TreeNode),
                                                 grown * sizeof(TreeNode)));
      l.capacity = grown;
    }
    l.nodes[l.size++] = n;
  }

  bool Part(std::string_view s) {
    partial_ = true;
    buf_.append(s);
    return true;
  }

  // The whole text of a string, key or number whose last piece is `last`: a view
  // into the input when the tokenizer handed it over unchanged in one piece, else
  // a copy in the arena.
  std::string_view Text(std::string_view last) {
    if (!partial_ && Within(last)) return last;
    buf_.append(last);
    const std::string_view copy = arena_.Copy(buf_);
    buf_.clear();
    partial_ = false;
    return copy;
  }

  bool Within(std::string_view s) const {
    const std::less_equal<const char*> le;
    return le(text_.data(), s.data()) && le(s.data() + s.size(), text_.data() + text_.size());
  }

  bool OnNumber(std::string_view s, boost::system::error_code& ec) {
    if (opts_.number_hook) {
      buf_.append(s);
      partial_ = false;
      auto rewritten = opts_.number_hook(buf_);
      buf_.clear();
      if (!rewritten) return Refuse(ReadFailure::Number, ec);
      const std::string_view copy = arena_.Copy(*rewritten);
      Push(TreeNode(Kind::Number, copy.data(), copy.size()));
      return true;
    }
    const std::string_view text = Text(s);
    Push(TreeNode(Kind::Number, text.data(), text.size()));
    return true;
  }

  const ReadOptions& opts_;
  std::string_view text_;
  Arena& arena_;
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  std::vector<Member> members_;
  std::string buf_;
  bool partial_ = false;
  TreeNode root_;
};

std::expected<Tree, ReadError> Tree::Parse(std::string text, const ReadOptions& options) {
  auto s = std::make_unique<Storage>();
  s->text = std::move(text);
  const std::string_view in = s->text;
  boost::json::parse_options po;
  po.max_depth = options.max_depth;
  boost::json::basic_parser<TreeBuilder> parser(po, options, in, s->arena);
  if (auto fed = internal::Feed(parser, in, options); !fed) {
    return std::unexpected(std::move(fed.error()));
  }
  s->root = parser.handler().root();
  return Tree(std::move(s));
}

Value ToValue(const TreeNode& node) {
  switch (node.kind()) {
    case Kind::Null:
      return Value();
    case Kind::Bool:
      return Value(node.as_bool());
    case Kind::Number:
      return Value(Number{std::string(node.number_text())});
    case Kind::String:
      return Value(node.as_string());
    case Kind::Array: {
      Array a;
      a.reserve(node.size());
      for (const TreeNode& e : node.elements()) a.push_back(ToValue(e));
      return Value(std::move(a));
    }
    case Kind::Object: {
      Object o;
      for (std::size_t i = 0; i < node.size(); ++i) {
        o.emplace_hint(o.end(), std::string(node.key(i)), ToValue(node.value(i)));
      }
      return Value(std::move(o));
    }
  }
  return Value();
}

}  // namespace base::json
