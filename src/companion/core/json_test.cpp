/*
 * Tests the companion JSON rules through Parse and the output forms: which texts are refused, what
 * text and kind each number keeps, round trips of written forms, key order, escaping, and Digest
 * as SHA-256 of the compact form. One test checks random doubles.
 */
#include "companion/core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/sha256.h"

namespace companion::core {
namespace {

// Nested(3) is "[[[]]]"; depth 127 is the deepest accepted.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Parse, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // One JSON text with surrounding white space is accepted. Trailing content, a byte-order mark,
  // raw control bytes below 0x20, lone or reversed surrogates, malformed UTF-8, comments, trailing
  // commas and infinite numbers are refused.
  const Case cases[] = {
      {"  {}\n", true},
      {"\t[1,2]\r\n", true},
      {"{}{}", false},
      {"{} {}", false},
      {"{} x", false},
      {"", false},
      {"   ", false},
      {"\xef\xbb\xbf{}", false},
      {"\"a\tb\"", false},
      {std::string("\"a\0b\"", 5), false},
      {"\"a\x1f\"", false},
      {"\"\x7f\"", true},
      {"\"\\u0000\"", true},
      {"\"\\ud83d\\ude00\"", true},
      {"\"\\ud800\"", false},
      {"\"\\udc00\"", false},
      {"\"\\ud800\\u0041\"", false},
      {"\"\\ude00\\ud83d\"", false},
      {"\"\xed\xa0\x80\"", false},  // a surrogate written as UTF-8
      {"\"\xc0\xaf\"", false},
      {"\"\xff\"", false},
      {Nested(127), true},
      {Nested(128), false},
      {"1e400", false},
      {"-1e400", false},
      {"[1e308]", true},
      {"01", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"NaN", false},
      {"// c\n{}", false},
  };
  for (const auto& c : cases) {
    auto v = Parse(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (!v) {
      EXPECT_EQ(v.error().text, "invalid JSON") << c.text;
    }
  }
}

TEST(Parse, NumberKindsAndForms) {
  struct Case {
    const char* in;
    const char* out;
    NumberKind kind;
  };
  // Integers stay as written up to the uint64 and int64 limits and become doubles one past them.
  // -0 becomes -0.0, and 1e-400 underflows to 0.0 instead of being refused.
  const Case cases[] = {
      {"0", "0", NumberKind::Unsigned},
      {"18446744073709551615", "18446744073709551615", NumberKind::Unsigned},
      {"-9223372036854775808", "-9223372036854775808", NumberKind::Signed},
      {"-1", "-1", NumberKind::Signed},
      {"18446744073709551616", "1.8446744073709552e19", NumberKind::Double},
      {"-9223372036854775809", "-9.223372036854776e18", NumberKind::Double},
      {"-0", "-0.0", NumberKind::Double},
      {"-0.0", "-0.0", NumberKind::Double},
      {"0.0", "0.0", NumberKind::Double},
      {"0e10", "0.0", NumberKind::Double},
      {"1.0", "1.0", NumberKind::Double},
      {"1e2", "100.0", NumberKind::Double},
      {"1E+2", "100.0", NumberKind::Double},
      {"1.5", "1.5", NumberKind::Double},
      {"0.1", "0.1", NumberKind::Double},
      {"0.00001", "0.00001", NumberKind::Double},
      {"0.0000015", "1.5e-6", NumberKind::Double},
      {"0.000001", "1e-6", NumberKind::Double},
      {"1e15", "1000000000000000.0", NumberKind::Double},
      {"1e16", "1e16", NumberKind::Double},
      {"123456789012345.6", "123456789012345.6", NumberKind::Double},
      {"-2.5e-3", "-0.0025", NumberKind::Double},
      {"1.7976931348623157e308", "1.7976931348623157e308", NumberKind::Double},
      {"5e-324", "5e-324", NumberKind::Double},
      {"1e-400", "0.0", NumberKind::Double},
      {"0.30000000000000004", "0.30000000000000004", NumberKind::Double},
  };
  for (const auto& c : cases) {
    auto v = Parse(std::string("[") + c.in + "]");
    ASSERT_TRUE(v) << c.in;
    const auto& n = v->as_array().at(0);
    EXPECT_EQ(n.number_text(), c.out) << c.in;
    EXPECT_EQ(NumberKindOf(n.number_text()), c.kind) << c.in;
    // The written form reads back as itself.
    auto again = Parse(Compact(*v));
    ASSERT_TRUE(again) << c.in;
    EXPECT_EQ(*again, *v) << c.in;
  }
}

// Doubles from random bit patterns: the written form reads back as the same double,
// always shows it is one (a "." or an "e"), and has no more digits than needed.
TEST(Parse, DoublesRoundTrip) {
  std::mt19937_64 gen(20261216);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = gen();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char text[64];
    // %.17e gives 18 significant digits, more than any double needs, so NumberForm must shorten
    // it.
    std::snprintf(text, sizeof text, "%.17e", d);
    auto form = NumberForm(text);
    ASSERT_TRUE(form) << text;
    EXPECT_EQ(std::strtod(form->c_str(), nullptr), d) << text << " -> " << *form;
    // A dot or an exponent keeps the kind Double, even for whole values such as 100.0.
    EXPECT_NE(form->find_first_of(".e"), std::string::npos) << *form;
    EXPECT_EQ(NumberKindOf(*form), NumberKind::Double);
    std::size_t digits = 0;
    bool leading = true;
    // Only the significand before any e is counted and leading zeros are skipped, so 0.0025 counts
    // 2 digits.
    for (char c : form->substr(0, form->find('e'))) {
      if (c == 'e') break;
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      ++digits;
    }
    EXPECT_LE(digits, 17u) << *form;
  }
}

TEST(Parse, RepeatedKeyKeepsTheLastValue) {
  auto v = Parse(R"({"a":1,"b":2,"a":{"c":true}})");
  ASSERT_TRUE(v);
  // Keys come out sorted, and the repeated a keeps its later object.
  EXPECT_EQ(Compact(*v), R"({"a":{"c":true},"b":2})");
}

TEST(Forms, CompactEscapesOnlyWhatItMust) {
  auto v = Parse(
      "{\"b\":\"</script>\",\"a\":\"\xc3\xa9 \\u001f \\u007f \\u2028\\u2029 / &\","
      "\"B\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0000\\u000b\"}");
  ASSERT_TRUE(v);
  // Only the quote, backslash and control characters below 0x20 are escaped, with short escapes
  // where JSON has them. DEL, U+2028, U+2029, non-ASCII, slash and </script> pass through
  // unchanged. Keys sort by bytes, so B comes before a.
  EXPECT_EQ(Compact(*v),
            "{\"B\":\"\\\"\\\\\\b\\t\\n\\f\\r\\u0000\\u000b\",\"a\":\"\xc3\xa9 \\u001f \x7f "
            "\xe2\x80\xa8\xe2\x80\xa9 / &\",\"b\":\"</script>\"}");
}

TEST(Forms, Pretty) {
  auto v = Parse(R"({"z":[1,{"k":"v"},[]],"a":{},"m":null})");
  ASSERT_TRUE(v);
  // Pretty indents by two spaces, puts a space after each colon, keeps empty containers on one
  // line, and adds no final newline.
  EXPECT_EQ(Pretty(*v),
            "{\n"
            "  \"a\": {},\n"
            "  \"m\": null,\n"
            "  \"z\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    },\n"
            "    []\n"
            "  ]\n"
            "}");
  EXPECT_EQ(Pretty(json::Value(json::Array{})), "[]");
  EXPECT_EQ(Pretty(json::Value("x")), "\"x\"");
}

TEST(Digest, IsTheHashOfTheCompactForm) {
  auto a = Parse(R"({"x":1,"y":[true,"s"]})");
  auto b = Parse(" {\"y\" : [ true , \"s\" ] , \"x\" : 1 }\n");
  auto c = Parse(R"({"x":1,"y":[true,"s "]})");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Digest(*a), Digest(*b));
  EXPECT_NE(Digest(*a), Digest(*c));
  EXPECT_EQ(Digest(*a), base::Sha256Hex(R"({"x":1,"y":[true,"s"]})"));
  // A fixed expected value pins the hash of the empty object's compact form.
  EXPECT_EQ(Digest(json::Value(json::Object{})),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  // A file holding a value's compact form is named by the digest of what it reads back as.
  const std::string file = Compact(*b);
  // Parsing a compact form and writing it again gives the same bytes, so the file's hash equals
  // the value's digest.
  EXPECT_EQ(Digest(*Parse(file)), base::Sha256Hex(file));
}

}  // namespace
}  // namespace companion::core
