// The JSON core shared by both programs: one value type whose numbers keep their
// exact decimal text, a reader on Boost.JSON's tokenizer with the options callers
// need, and a writer with the three escaping modes and the two layouts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/sink.h"

namespace base::json {

class TreeNode;
class Value;
using Array = std::vector<Value>;
// Objects keep one value per key, in ascending byte order of the keys.
using Object = std::map<std::string, Value, std::less<>>;

// A number held as its decimal text, exactly as read or as a caller formed it.
struct Number {
  std::string text;
  bool operator==(const Number&) const = default;
};

enum class Kind { Null, Bool, Number, String, Array, Object };

// The kind tests of a tree's value type `Self`, which provides kind(): Value and
// the document's TreeNode share them.
template <class Self>
class KindTests {
 public:
  bool is_null() const { return Of() == Kind::Null; }
  bool is_bool() const { return Of() == Kind::Bool; }
  bool is_number() const { return Of() == Kind::Number; }
  bool is_string() const { return Of() == Kind::String; }
  bool is_array() const { return Of() == Kind::Array; }
  bool is_object() const { return Of() == Kind::Object; }

  bool operator==(const KindTests&) const = default;

 private:
  Kind Of() const { return static_cast<const Self&>(*this).kind(); }
};

class Value : public KindTests<Value> {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(std::move(n)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // A number from an integer, written in plain decimal.
  static Value Integer(std::int64_t i) { return Value(Number{std::to_string(i)}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }

  bool as_bool() const { return std::get<bool>(v_); }
  const std::string& number_text() const { return std::get<Number>(v_).text; }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The member `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// ---- Reader ----

struct ReadOptions {
  // Refuse an object that repeats a key, or keep the last value.
  bool refuse_duplicates = false;
  // Arrays and objects that may enclose one another; one more is refused.
  std::size_t max_depth = 1000;
  // Read the first value only and ignore what follows it (else only white space may follow).
  bool first_value_only = false;
  // Rewrites each number's text (for callers with number rules of their own);
  // returning nullopt refuses the input.
  std::function<std::optional<std::string>(std::string_view)> number_hook;
};

enum class ReadFailure { Syntax, Duplicate, Depth, Trailing, Number };

struct ReadError {
  ReadFailure failure = ReadFailure::Syntax;
  std::string message;  // the tokenizer's own text, for diagnostics
};

std::expected<Value, ReadError> Read(std::string_view text, const ReadOptions& options = {});

// ---- Writer ----

enum class Escape {
  // The client's printed form: canonical escaping plus "<", ">" and "&".
  Print,
  // Control characters, U+2028, U+2029 escaped; invalid UTF-8 as U+FFFD.
  Canonical,
  // Only the quotation mark, the backslash and control characters are escaped.
  Companion,
};

enum class Layout { Compact, Indent2 };

// A streaming writer: records write their members in declared order through it.
class Writer {
 public:
  // Pieces of about this size go to the sink as the text grows.
  static constexpr std::size_t kPiece = 64 << 10;

  Writer(std::string& out, Escape escape, Layout layout)
      : out_(out), escape_(escape), layout_(layout) {}
  // Writes into `out` and hands its text to `sink` in pieces, emptying `out`.
  Writer(std::string& out, Escape escape, Layout layout, Sink* sink)
      : out_(out), escape_(escape), layout_(layout), sink_(sink) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void NumberText(std::string_view text);
  void Integer(std::int64_t i);
  void Bool(bool b);
  void Null();
  void Write(const Value& v);
  void Write(const TreeNode& n);

  // Hands the rest of the text to the sink; false when a write to it failed.
  bool Flush();

  Escape escape() const { return escape_; }

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void Newline();
  void MaybeFlush() {
    if (sink_ && out_.size() >= kPiece) Flush();
  }

  std::string& out_;
  Escape escape_;
  Layout layout_;
  // One entry per open container: whether it has a member or element yet.
  std::vector<bool> open_;
  bool after_key_ = false;
  Sink* sink_ = nullptr;
  bool failed_ = false;
};

// Appends `s` as a quoted JSON string.
void AppendString(std::string& out, std::string_view s, Escape escape);

std::string Write(const Value& v, Escape escape, Layout layout);

}  // namespace base::json
