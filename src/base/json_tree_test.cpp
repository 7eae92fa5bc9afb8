#include "base/json_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace base::json {
namespace {

constexpr Escape kEscapes[] = {Escape::Print, Escape::Canonical, Escape::Companion};
constexpr Layout kLayouts[] = {Layout::Compact, Layout::Indent2};

std::string WriteNode(const TreeNode& n, Escape e, Layout l) {
  std::string out;
  Writer w(out, e, l);
  w.Write(n);
  return out;
}

// Parse agrees with Read on `text`: the same failure and message, or a document
// that copies out as Read's value and prints the same bytes in every mode.
void ExpectSameAsRead(const std::string& text, const ReadOptions& options = {}) {
  SCOPED_TRACE(text.size() < 200 ? text : text.substr(0, 200) + "...");
  auto want = Read(text, options);
  auto got = Tree::Parse(text, options);
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) {
    EXPECT_EQ(got.error().failure, want.error().failure);
    EXPECT_EQ(got.error().message, want.error().message);
    return;
  }
  EXPECT_EQ(ToValue(got->root()), *want);
  for (Escape e : kEscapes) {
    for (Layout l : kLayouts) EXPECT_EQ(WriteNode(got->root(), e, l), Write(*want, e, l));
  }
}

// Whether `n` holds what `v` does, compared in place (for large documents,
// where a copy would cost more than both reads).
bool Same(const TreeNode& n, const Value& v) {
  if (n.kind() != v.kind()) return false;
  switch (n.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return n.as_bool() == v.as_bool();
    case Kind::Number:
      return n.number_text() == v.number_text();
    case Kind::String:
      return n.as_string() == v.as_string();
    case Kind::Array: {
      const Array& a = v.as_array();
      if (n.size() != a.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Same(n.elements()[i], a[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const Object& o = v.as_object();
      if (n.size() != o.size()) return false;
      std::size_t i = 0;
      for (const auto& [key, value] : o) {
        if (n.key(i) != key || !Same(n.value(i), value)) return false;
        ++i;
      }
      return true;
    }
  }
  return false;
}

// For large texts: Parse succeeds as Read does, with the same value.
void ExpectValueAsRead(const std::string& text) {
  SCOPED_TRACE(text.substr(0, 100) + "...");
  auto want = Read(text);
  ASSERT_TRUE(want.has_value()) << want.error().message;
  auto got = Tree::Parse(text);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_TRUE(Same(got->root(), *want));
}

// 2^k - 1, 2^k and 2^k + 1 for k from `lo` to `hi`.
std::vector<std::size_t> PowerBoundaries(int lo, int hi) {
  std::vector<std::size_t> sizes;
  for (int k = lo; k <= hi; ++k) {
    for (std::size_t s :
         {(std::size_t{1} << k) - 1, std::size_t{1} << k, (std::size_t{1} << k) + 1}) {
      sizes.push_back(s);
    }
  }
  return sizes;
}

// Appends `n` bytes repeating `unit`, which reads as `unit_size` bytes, then
// plain letters for the remainder.
void AppendRepeated(std::string& out, std::string_view unit, std::size_t unit_size, std::size_t n) {
  for (std::size_t i = 0; i < n / unit_size; ++i) out += unit;
  out.append("abcdefghijklmnopqrstuvwxyz", n % unit_size);
}

// Appends a JSON string whose value is `n` letters; `escaped` puts a newline
// (written "\n"), a quote and an "A" written "\u0041" in every 24 bytes.
void AppendQuoted(std::string& out, std::size_t n, bool escaped) {
  out += '"';
  if (escaped) {
    AppendRepeated(out, "abcdefghijklmnopqrstu\\n\\\"\\u0041", 24, n);
  } else {
    AppendRepeated(out, "abcdefghijklmnopqrstuvwx", 24, n);
  }
  out += '"';
}

// Appends a number text of exactly `n` (>= 8) bytes: digits alone, or with
// sign, fraction and exponent.
void AppendNumber(std::string& out, std::size_t n, bool decorated) {
  const std::size_t digits = decorated ? n - 7 : n;
  out += decorated ? "-1." : "";
  for (std::size_t i = 0; i < digits / 9; ++i) out += "123456789";
  out.append("123456789", digits % 9);
  out += decorated ? "e+12" : "";
}

// Appends an array of `n` children, or an object of `n` members with keys in
// ascending or (to make the reader sort them) descending order: nulls, every
// eighth a number that tells its place. `inner`, when given, appends the middle
// child instead.
void AppendContainer(std::string& out, bool object, std::size_t n, bool descending,
                     const std::function<void(std::string&)>& inner = nullptr) {
  out += object ? '{' : '[';
  char key[32];
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    if (object) {
      std::snprintf(key, sizeof key, "\"k%07zu\":", descending ? n - i : i);
      out += key;
    }
    if (i == n / 2 && inner) {
      inner(out);
    } else if (i % 8 == 0) {
      out += std::to_string(i);
    } else {
      out += "null";
    }
  }
  out += object ? '}' : ']';
}

std::string Container(bool object, std::size_t n, bool descending) {
  std::string out;
  AppendContainer(out, object, n, descending);
  return out;
}

TEST(JsonTree, ReadsAsRead) {
  const std::string cases[] = {
      "null",
      "true",
      " false ",
      "0",
      "-1.50e+07",
      "123456789012345678901234567890",
      R"("")",
      R"("plain")",
      R"("esc\"aped\n\u00e9\ud83d\ude00 \u2028 <&>")",
      R"([])",
      R"({})",
      R"([1,"a",null,true,{},[],{"a":[{}]}])",
      R"({"b":1,"a":2,"B":3,"":4,"é":5,"e":6})",
      R"({"a":1,"a":2,"b":{"a":3,"a":4},"a":5})",
      R"({"k\u0061":1,"ka":2,"k\n":3})",
      R"({"z":{"y":{"x":[1,2,{"w":"v"}]}},"a":[[[]]]})",
      "\"\xe2\x80\xa8\x7f\"",
      // Failures: syntax, invalid UTF-8, bad escapes, trailing data, truncation.
      "",
      " ",
      "[1,]",
      R"({"a"})",
      R"({"a":1,})",
      "\"\xff\"",
      R"("\x")",
      R"("\ud800")",
      "{} x",
      "[] []",
      "[1",
      R"({"a":)",
      "01",
      "-",
      "nul",
      "\"a\nb\"",
      "/* c */ 1",
  };
  for (const auto& c : cases) ExpectSameAsRead(c);
}

TEST(JsonTree, Options) {
  ReadOptions refuse;
  refuse.refuse_duplicates = true;
  ReadOptions first;
  first.first_value_only = true;
  ReadOptions shallow;
  shallow.max_depth = 2;
  ReadOptions hook;
  hook.number_hook = [](std::string_view n) -> std::optional<std::string> {
    if (n == "7") return std::nullopt;
    return "<" + std::string(n) + ">";
  };
  struct Case {
    const char* text;
    const ReadOptions& options;
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", refuse},
      {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", refuse},
      {R"({"a":1,"a":[)", refuse},  // the duplicate is found before the syntax error
      {R"({"b":{"x":1,"x":2}})", refuse},
      {"{} x", first},
      {"[1] [", first},
      {"1 2", first},
      {"[[1]]", shallow},
      {"[[[1]]]", shallow},
      {R"({"a":{"b":{}}})", shallow},
      {"[1,2.5,-3e2]", hook},
      {"[1,7,x]", hook},
      {R"({"n":12345678901234567890123})", hook},
  };
  for (const auto& c : cases) ExpectSameAsRead(c.text, c.options);
}

TEST(JsonTree, NestingBound) {
  ReadOptions answers;
  answers.max_depth = 1000;
  for (std::size_t depth : {999u, 1000u, 1001u, 5000u}) {
    ExpectSameAsRead(std::string(depth, '[') + std::string(depth, ']'), answers);
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"k":)";
    objects += "0" + std::string(depth, '}');
    ExpectSameAsRead(objects, answers);
  }
}

TEST(JsonTree, LargeContainers) {
  // Past the size at which a level's buffer is handed to the arena whole, and a
  // second container at the same level after it.
  std::string array = "[[";
  for (int i = 0; i < 10000; ++i) array += (i ? "," : "") + std::to_string(i);
  array += "],[";
  for (int i = 0; i < 5000; ++i) array += (i ? ",\"s" : "\"s") + std::to_string(i) + "\\t\"";
  array += "]]";
  ExpectSameAsRead(array);

  std::string object = "{";
  for (int i = 9999; i >= 0; --i) {
    object += "\"k" + std::to_string(i % 7000) + "\":" + std::to_string(i) + ",";
  }
  object += R"("last":{}})";
  ExpectSameAsRead(object);
  auto doc = Tree::Parse(object);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().size(), 7001u);
  ASSERT_NE(doc->root().find("k42"), nullptr);
  EXPECT_EQ(doc->root().find("k42")->number_text(), "42");  // the last of 7042 and 42
  EXPECT_EQ(doc->root().find("k7000"), nullptr);
}

// Arrays and objects of every size around a power of two: alone in a fresh
// document up to the size at which children are handed to the arena whole, then
// all in one document, side by side and each holding the next size nested in
// it, arrays and objects in turn.
TEST(JsonTree, ContainerSizeSweep) {
  const std::vector<std::size_t> sizes = PowerBoundaries(4, 17);
  for (std::size_t i = 0; i < sizes.size() && sizes[i] <= 4097; ++i) {
    SCOPED_TRACE(sizes[i]);
    ExpectValueAsRead(Container(false, sizes[i], false));
    ExpectValueAsRead(Container(true, sizes[i], i % 2));
  }
  std::string all = "[";
  for (std::size_t i = 0; i + 1 < sizes.size(); i += 2) {
    const bool object = i % 4 == 0;
    if (i) all += ',';
    AppendContainer(all, object, sizes[i], i % 8 == 0, [&](std::string& out) {
      AppendContainer(out, !object, sizes[i + 1], i % 8 == 2);
    });
  }
  ExpectValueAsRead(all + "]");
}

// Strings, keys and numbers of every length around a power of two, with and
// without escapes, side by side in one document of each length.
TEST(JsonTree, TextLengthSweep) {
  for (std::size_t n : PowerBoundaries(12, 21)) {
    SCOPED_TRACE(n);
    std::string doc = "{";
    AppendQuoted(doc, n, false);
    doc += ':';
    AppendQuoted(doc, n, true);
    doc += ',';
    AppendQuoted(doc, n, true);
    doc += ':';
    AppendQuoted(doc, n, false);
    doc += R"(,"n":[)";
    AppendNumber(doc, n, false);
    doc += ',';
    AppendNumber(doc, n, true);
    ExpectValueAsRead(doc + "]}");
  }
}

TEST(JsonTree, ViewsIntoTheText) {
  const std::string text = R"({"id":"plain","n":-1.50,"esc":"a\tb","k\u0065y":true})";
  auto doc = Tree::Parse(text);
  ASSERT_TRUE(doc);
  const TreeNode& root = doc->root();
  ASSERT_TRUE(root.is_object());
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root.key(0), "esc");
  EXPECT_EQ(root.key(1), "id");
  EXPECT_EQ(root.key(2), "key");
  EXPECT_EQ(root.key(3), "n");
  EXPECT_EQ(root.find("esc")->as_string(), "a\tb");
  EXPECT_EQ(root.find("n")->number_text(), "-1.50");
  EXPECT_TRUE(root.find("key")->as_bool());
  EXPECT_EQ(root.find("id")->as_string(), "plain");
  EXPECT_EQ(root.find("missing"), nullptr);
  EXPECT_EQ(root.find("id")->find("x"), nullptr);
  EXPECT_TRUE(root.find("id")->elements().empty());

  // Moving the document keeps every node and view valid.
  Tree moved = std::move(*doc);
  EXPECT_EQ(moved.root().find("id")->as_string(), "plain");
  EXPECT_EQ(moved.root().find("esc")->as_string(), "a\tb");
}

// Records each piece handed to it, and fails from the `fail_at`th on.
class PieceSink : public Sink {
 public:
  explicit PieceSink(std::size_t fail_at = SIZE_MAX) : fail_at_(fail_at) {}
  bool Write(std::string_view data) override {
    if (pieces.size() >= fail_at_) return false;
    pieces.emplace_back(data);
    return true;
  }
  std::vector<std::string> pieces;

 private:
  std::size_t fail_at_;
};

TEST(JsonWriter, WritesInPieces) {
  std::string text = "[";
  for (int i = 0; i < 40000; ++i) text += (i ? "," : "") + std::string(R"({"a":"<b>","c":[1]})");
  text += "]";
  auto doc = Tree::Parse(text);
  ASSERT_TRUE(doc);
  const std::string whole = WriteNode(doc->root(), Escape::Print, Layout::Indent2);

  PieceSink sink;
  std::string buf;
  Writer w(buf, Escape::Print, Layout::Indent2, &sink);
  w.Write(doc->root());
  EXPECT_TRUE(w.Flush());
  EXPECT_TRUE(buf.empty());
  ASSERT_GT(sink.pieces.size(), 2u);
  std::string joined;
  for (std::size_t i = 0; i < sink.pieces.size(); ++i) {
    if (i + 1 < sink.pieces.size()) {
      EXPECT_GE(sink.pieces[i].size(), Writer::kPiece);
      EXPECT_LT(sink.pieces[i].size(), Writer::kPiece + 64);
    }
    joined += sink.pieces[i];
  }
  EXPECT_EQ(joined, whole);

  PieceSink failing(1);
  std::string buf2;
  Writer w2(buf2, Escape::Print, Layout::Indent2, &failing);
  w2.Write(doc->root());
  EXPECT_FALSE(w2.Flush());
  EXPECT_EQ(failing.pieces.size(), 1u);
}

}  // namespace
}  // namespace base::json
