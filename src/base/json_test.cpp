/*
 * Tests the reader, the writer and record conversion through ToJson and Decode, most of them as
 * tables of inputs with expected results. The reading tests cover number text kept verbatim and
 * failures from duplicates, trailing text, depth and syntax. The writing tests cover each escaping
 * mode and both layouts. The record tests check field order, omission, unset lists, strict and
 * loose decoding, and that a Tree node decodes to the same record as a Value.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/json_tree.h"
#include "base/record.h"

namespace base::json {
namespace {

// A trailing zero, negative zero, exponent form and an integer beyond 64 bits all survive exactly
// as written, which a conversion to a binary number would lose.
TEST(JsonRead, KeepsNumberText) {
  auto v = Read(R"({"a": 1.50, "b": -0, "c": 1E+2, "d": 123456789012345678901234567890})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("a")->number_text(), "1.50");
  EXPECT_EQ(v->find("b")->number_text(), "-0");
  EXPECT_EQ(v->find("c")->number_text(), "1E+2");
  EXPECT_EQ(v->find("d")->number_text(), "123456789012345678901234567890");
}

TEST(JsonRead, Options) {
  // ok is whether Read should succeed; failure is compared only when ok is false.
  struct Case {
    const char* text;
    ReadOptions opts;
    bool ok;
    ReadFailure failure;
  };
  ReadOptions refuse;
  refuse.refuse_duplicates = true;
  ReadOptions first;
  first.first_value_only = true;
  ReadOptions shallow;
  shallow.max_depth = 2;
  // With max_depth 2, "[[1]]" (two levels) passes and "[[[1]]]" is refused. White space around a
  // value is allowed. An empty text and invalid UTF-8 inside a string are Syntax failures, and "{}
  // x" passes only with first_value_only.
  const Case cases[] = {
      {R"({"a":1,"a":2})", {}, true, {}},
      {R"({"a":1,"a":2})", refuse, false, ReadFailure::Duplicate},
      {R"({"a":{"b":1},"b":{"b":2}})", refuse, true, {}},
      {"{} x", {}, false, ReadFailure::Trailing},
      {"{} {}", {}, false, ReadFailure::Trailing},
      {"{} x", first, true, {}},
      {"  {}\n", {}, true, {}},
      {"[[1]]", shallow, true, {}},
      {"[[[1]]]", shallow, false, ReadFailure::Depth},
      {"", {}, false, ReadFailure::Syntax},
      {"\"\xff\"", {}, false, ReadFailure::Syntax},
  };
  for (const auto& c : cases) {
    auto v = Read(c.text, c.opts);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (!c.ok && !v) {
      EXPECT_EQ(v.error().failure, c.failure) << c.text;
    }
  }
  // Without refuse_duplicates, the later value of a repeated key wins.
  auto last = Read(R"({"a":1,"a":2})");
  EXPECT_EQ(last->find("a")->number_text(), "2");
}

TEST(JsonRead, DeepNestingBeyondBoostDefault) {
  // Forty nested arrays stay well within the reader's default max_depth of 1000.
  std::string text = std::string(40, '[') + "1" + std::string(40, ']');
  EXPECT_TRUE(Read(text));
}

TEST(JsonWrite, Escaping) {
  // The input covers each escape class: <, > and &, the quote and backslash, short-escaped
  // controls, another control, DEL, both line separators, a valid two-byte sequence, an invalid
  // byte and a slash.
  const std::string s = "<a>&\"\\\b\f\n\r\t\x01\x7f\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9\xff/";
  EXPECT_EQ(Write(Value(s), Escape::Print, Layout::Compact),
            R"("\u003ca\u003e\u0026\"\\\b\f\n\r\t\u0001)"
            "\x7f"
            R"(\u2028\u2029)"
            "\xc3\xa9"
            R"(\ufffd/")");
  // Canonical output matches Print except that <, > and & stay raw.
  EXPECT_EQ(Write(Value(s), Escape::Canonical, Layout::Compact), R"("<a>&\"\\\b\f\n\r\t\u0001)"
                                                                 "\x7f"
                                                                 R"(\u2028\u2029)"
                                                                 "\xc3\xa9"
                                                                 R"(\ufffd/")");
  // Companion leaves "<" and U+2028 raw but still escapes the control byte 0x1f.
  EXPECT_EQ(Write(Value(std::string("<\xe2\x80\xa8\x1f")), Escape::Companion, Layout::Compact),
            "\"<\xe2\x80\xa8\\u001f\"");
}

TEST(JsonWrite, Layouts) {
  auto v = Read(R"({"b":[1,{}],"a":{"x":[]},"B":null})");
  ASSERT_TRUE(v);
  // Keys come out in byte order, so "B" (0x42) precedes "a" and "b"; Indent2 keeps empty
  // containers as [] and {}.
  EXPECT_EQ(Write(*v, Escape::Print, Layout::Compact), R"({"B":null,"a":{"x":[]},"b":[1,{}]})");
  EXPECT_EQ(
      Write(*v, Escape::Print, Layout::Indent2),
      "{\n  \"B\": null,\n  \"a\": {\n    \"x\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}

// Omit::Empty drops n when it is 0, as the first item written below shows.
struct Inner {
  std::string name;
  std::int64_t n = 0;
  static constexpr auto kFields =
      std::tuple{F("name", &Inner::name), F("n", &Inner::n, Omit::Empty)};
};
struct Outer {
  std::string z;
  std::optional<std::vector<Inner>> items;
  Value extra;
  static constexpr auto kFields =
      std::tuple{F("z", &Outer::z), F("items", &Outer::items), F("extra", &Outer::extra)};
};

TEST(JsonRecord, DeclaredOrderOmissionAndUnsetLists) {
  Outer o;
  // Records write their members in kFields order, not sorted. An unset optional list writes null,
  // and an emplaced empty one writes [].
  o.z = "<";
  EXPECT_EQ(ToJson(o, Escape::Print, Layout::Compact),
            R"({"z":"\u003c","items":null,"extra":null})");
  o.items.emplace();
  EXPECT_EQ(ToJson(o, Escape::Print, Layout::Compact), R"({"z":"\u003c","items":[],"extra":null})");
  o.items->push_back(Inner{"a", 0});
  o.items->push_back(Inner{"b", 2});
  // Canonical leaves "<" raw, and item "a", whose n is 0, loses its n member.
  EXPECT_EQ(ToJson(o, Escape::Canonical, Layout::Compact),
            R"({"z":"<","items":[{"name":"a"},{"name":"b","n":2}],"extra":null})");
}

TEST(JsonRecord, Decode) {
  Outer o;
  // The default reading skips the unknown member and keeps extra as free-form JSON with its number
  // text.
  auto v = Read(R"({"z":"q","unknown":1,"items":[{"name":"a","n":3}],"extra":{"k":1.0}})");
  ASSERT_TRUE(Decode(*v, o));
  EXPECT_EQ(o.z, "q");
  ASSERT_TRUE(o.items);
  EXPECT_EQ((*o.items)[0].n, 3);
  EXPECT_EQ(o.extra.find("k")->number_text(), "1.0");

  Outer missing;
  // A null list leaves the optional unset.
  ASSERT_TRUE(Decode(*Read(R"({"items":null})"), missing));
  EXPECT_FALSE(missing.items);

  Outer bad;
  // Wrong types fail: 1.5 for an integer, 1 for a string and an array for a record.
  EXPECT_FALSE(Decode(*Read(R"({"items":[{"n":1.5}]})"), bad));
  EXPECT_FALSE(Decode(*Read(R"({"z":1})"), bad));
  EXPECT_FALSE(Decode(*Read(R"([])"), bad));
}

struct Strict {
  std::string name;
  std::vector<Inner> list;
  std::optional<std::int64_t> limit;
  std::map<std::string, bool, std::less<>> flags;
  Value extra;
  // name and list are Presence::Required; the other members may be absent.
  static constexpr auto kFields = std::tuple{
      F("name", &Strict::name, Presence::Required), F("list", &Strict::list, Presence::Required),
      F("limit", &Strict::limit), F("flags", &Strict::flags), F("extra", &Strict::extra)};
};

TEST(JsonRecord, StrictAndLooseReadings) {
  struct Case {
    const char* text;
    bool strict;
    bool loose;
  };
  // strict and loose are the expected Decode results under Reading::Strict and under the default
  // reading.
  const Case cases[] = {
      {R"({"name":"a","list":[]})", true, true},
      {R"({"name":"a","list":[{"name":"b","n":2}],"limit":3,"flags":{"x":true},"extra":[1]})", true,
       true},
      // Null is a value only of an optional and of free-form JSON.
      {R"({"name":"a","list":[],"limit":null,"extra":null})", true, true},
      {R"({"name":null,"list":[]})", false, true},
      {R"({"name":"a","list":null})", false, true},
      {R"({"name":"a","list":[null]})", false, true},
      {R"({"name":"a","list":[{"name":null}]})", false, true},
      {R"({"name":"a","list":[],"flags":{"x":null}})", false, true},
      {"null", false, true},
      // Required and unknown members, at every depth.
      {R"({"list":[]})", false, true},
      {R"({"name":"a"})", false, true},
      {R"({"name":"a","list":[],"other":1})", false, true},
      {R"({"name":"a","list":[{"name":"b","other":1}]})", false, true},
      // A member of the wrong type fails both readings.
      {R"({"name":"a","list":[],"limit":"3"})", false, false},
      {R"({"name":"a","list":[{"n":1.5}]})", false, false},
      {"[]", false, false},
  };
  for (const auto& c : cases) {
    auto v = Read(c.text);
    ASSERT_TRUE(v) << c.text;
    Strict strict, loose;
    EXPECT_EQ(Decode(*v, strict, Reading::Strict), c.strict) << c.text;
    EXPECT_EQ(Decode(*v, loose), c.loose) << c.text;

    // A document's node reads as the Value does, to the same record.
    auto d = Tree::Parse(c.text);
    ASSERT_TRUE(d) << c.text;
    Strict strict_node, loose_node;
    EXPECT_EQ(Decode(d->root(), strict_node, Reading::Strict), c.strict) << c.text;
    EXPECT_EQ(Decode(d->root(), loose_node), c.loose) << c.text;
    EXPECT_EQ(ToJson(strict_node, Escape::Canonical, Layout::Compact),
              ToJson(strict, Escape::Canonical, Layout::Compact))
        << c.text;
    EXPECT_EQ(ToJson(loose_node, Escape::Canonical, Layout::Compact),
              ToJson(loose, Escape::Canonical, Layout::Compact))
        << c.text;
  }

  // limit starts at 7 to show that a null limit resets it; extra, absent from the text, stays
  // null.
  Strict s;
  s.limit = 7;
  ASSERT_TRUE(Decode(*Read(R"({"name":"a","list":[{"name":"b"}],"limit":null,"flags":{"x":true}})"),
                     s, Reading::Strict));
  EXPECT_EQ(s.name, "a");
  ASSERT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.list[0].name, "b");
  EXPECT_FALSE(s.limit);
  EXPECT_TRUE(s.flags.at("x"));
  EXPECT_TRUE(s.extra.is_null());
}

}  // namespace
}  // namespace base::json
