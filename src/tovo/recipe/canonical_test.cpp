/*
 * Tests for Canonical, which turns a decoded recipe Document into canonical bytes and a "sha256:"
 * hash, and for internal::CanonicalNumber, which rewrites number text. Most tests decode a fixture
 * or an inline YAML recipe with MustDecode, call Canonical, and compare the whole byte string, the
 * hash, or the error text. Several cut one member out of the canonical bytes by searching for the
 * member names around it. The last test checks Key and Version on objects read straight from JSON
 * text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {
namespace {

namespace json = base::json;

// Reads the fixture in binary so its bytes reach Decode unchanged. A file that cannot be opened
// gives empty text, so the failure shows up as MustDecode's EOF error rather than here.
std::string Fixture(std::string_view name) {
  std::ifstream in(std::string(TOVO_SOURCE_DIR) + "/tests/fixtures/recipes/" + std::string(name),
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A decode failure is recorded without stopping the test. The empty Document returned then fails
// Canonical with a schema error.
Document MustDecode(std::string_view text) {
  auto d = Decode(text);
  EXPECT_TRUE(d) << d.error().text;
  return d ? *d : Document{};
}

constexpr std::string_view kEqualCanonical =
    R"({"extensions":{"h":0.5,"m":-5,"n":100,"s":"tab\tesc\u001bline\u2028/","t":0.002},)"
    R"("gotchas":[{"problem":"p"}],"id":"a/b","intent":{"description":"why <&>"},"kind":"pattern",)"
    R"("references":[{"ref":"recipe://retry-backoff@latest","required":true},)"
    R"({"as":"rb","ref":"recipe://retry-backoff@3","required":false}],"schema_version":1,"version":2})";

// Both fixtures must reach identical bytes, and so identical hashes. Decoding the output again
// must reproduce it byte for byte.
TEST(Canonical, EqualRecipesWrittenDifferentlyGiveTheSameBytesAndHash) {
  auto yaml = Canonical(MustDecode(Fixture("equal.yaml")));
  auto json = Canonical(MustDecode(Fixture("equal.json")));
  ASSERT_TRUE(yaml) << yaml.error().text;
  ASSERT_TRUE(json) << json.error().text;
  EXPECT_EQ(yaml->bytes, kEqualCanonical);
  EXPECT_EQ(json->bytes, kEqualCanonical);
  EXPECT_EQ(yaml->hash, "sha256:51b55d472adb82b0bc4f9861f233e5fe2db37dc8bf307695896d368b050ceaa2");
  EXPECT_EQ(json->hash, yaml->hash);

  // The canonical form is itself a recipe whose canonical form it is.
  auto again = Canonical(MustDecode(yaml->bytes));
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->bytes, yaml->bytes);
}

TEST(Canonical, LeavesTheCallersDocumentAlone) {
  Document d = MustDecode(Fixture("equal.yaml"));
  Document before = d;
  // Canonical works on its own copy, so d must still equal the snapshot taken before the call.
  ASSERT_TRUE(Canonical(d));
  EXPECT_EQ(json::Value(d), json::Value(before));
}

TEST(Canonical, References) {
  struct Case {
    std::string references;  // YAML flow text of the list
    std::string canonical;   // the `references` member of the canonical form, or an error
  };
  const std::vector<Case> cases = {
      {"[retry-backoff]", R"([{"ref":"recipe://retry-backoff@latest","required":true}])"},
      {"[{ref: recipe://retry-backoff@latest, required: true, position: 0}]",
       R"([{"ref":"recipe://retry-backoff@latest","required":true}])"},
      {"[{ref: retry-backoff, as: rb}]",
       R"([{"as":"rb","ref":"recipe://retry-backoff@latest","required":true}])"},
      {"[{ref: recipe://a/b@12, required: false}, a/b]",
       R"([{"ref":"recipe://a/b@12","required":false},{"ref":"recipe://a/b@latest","required":true}])"},
      {"[]", "[]"},
      {"[A]", "/references/0: reference: invalid recipe identity"},
      {"[a, b, 'c@0']", "/references/2: reference: version must be a canonical positive integer"},
      {"[{ref: a, position: 1}]", "/references/0/position: must match array order"},
  };
  // Each case is wrapped in a minimal recipe so that only the references list differs between
  // cases.
  for (const auto& c : cases) {
    auto f = Canonical(MustDecode(
        "id: x\nversion: 1\nkind: pattern\nintent: i\nreferences: " + c.references + "\n"));
    std::string got;
    if (f) {
      // The slice works because sorted order puts schema_version right after references. 13 is the
      // length of "references": with its quotes and colon.
      std::size_t at = f->bytes.find("\"references\":");
      std::size_t end = f->bytes.find(",\"schema_version\"");
      got = f->bytes.substr(at + 13, end - at - 13);
    } else {
      got = f.error().text;
    }
    EXPECT_EQ(got, c.canonical) << c.references;
  }
}

// Numbers become plain decimals with trailing zeros and the exponent removed, and -0 becomes 0.
// The exponent limit sits at 308 either way. The precision limit follows the written length, not
// the significant digits: 0.(300 ones)e-300 would need 600 fractional digits and fails, while
// 1.5e-300 needs 301 and passes.
TEST(Canonical, NumberForm) {
  struct Case {
    std::string text, canonical;
  };
  const std::vector<Case> cases = {
      {"1.50", "1.5"},
      {"1e5", "100000"},
      {"1.5e-3", "0.0015"},
      {"12.5e1", "125"},
      {"1E+2", "100"},
      {"-0.0", "0"},
      {"100", "100"},
      {"1.0e2", "100"},
      {"0.50", "0.5"},
      {"2e-3", "0.002"},
      {"-5", "-5"},
      {"0", "0"},
      {"-0e5", "0"},
      {"-1.25e-2", "-0.0125"},
      {"123.456e-1", "12.3456"},
      {"0.000e5", "0"},
      {"1e+0008", "100000000"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1e308", "1" + std::string(308, '0')},
      {"1e-308", "0." + std::string(307, '0') + "1"},
      {"1e-309", "number exponent outside canonical limits"},
      {"1e309", "number exponent outside canonical limits"},
      {"1e99999999999999999999", "number exponent outside canonical limits"},
      {"0." + std::string(512, '1'), "number precision outside canonical limits"},
      {"0." + std::string(513, '1'), "number precision outside canonical limits"},
      {"1." + std::string(510, '1'), "1." + std::string(510, '1')},
      {"0." + std::string(300, '1') + "e-300", "number precision outside canonical limits"},
      {"1.5e-300", "0." + std::string(299, '0') + "15"},
      {"1" + std::string(300, '0') + "e-300", "1"},
  };
  for (const auto& c : cases) {
    auto got = internal::CanonicalNumber(c.text);
    // Only the first 40 characters are printed, so the 500-digit cases stay readable on failure.
    EXPECT_EQ(got ? *got : got.error().text, c.canonical) << c.text.substr(0, 40);
  }
}

// A number error anywhere fails the whole Canonical call. Its text carries no pointer prefix,
// unlike the decode errors below.
TEST(Canonical, NumberLimitsFailTheWholeRecipe) {
  Document d = MustDecode("id: x\nversion: 1\nkind: pattern\nintent: i\nextensions: {n: 1e-309}\n");
  auto f = Canonical(d);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "number exponent outside canonical limits");
  d = MustDecode("id: x\nversion: 1\nkind: pattern\nintent: i\nextensions: {n: 0." +
                 std::string(513, '5') + "}\n");
  f = Canonical(d);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "number precision outside canonical limits");
}

TEST(Canonical, IntegerTexts) {
  struct Case {
    std::string text, result;  // the "n" member of the canonical form, or the error
  };
  const std::vector<Case> cases = {
      {"0", "0"},
      {"-5", "-5"},
      {"100", "100"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-0", "/extensions/n: noncanonical integer"},
      {"007", "/extensions/n: noncanonical integer"},
      {"1" + std::string(600, '0'), "/extensions/n: noncanonical number"},
  };
  for (const Case& c : cases) {
    Document d = MustDecode("id: x\nversion: 1\nkind: pattern\nintent: i\n");
    json::Object ext;
    // The number is placed into the Document directly, skipping Decode, so these cases show that
    // Canonical checks the integer spelling again.
    ext.emplace("n", json::Number{c.text});
    d.emplace("extensions", std::move(ext));
    auto f = Canonical(d);
    std::string got = f ? "" : f.error().text;
    if (f) {
      // extensions sorts first, so the first "n": found is the test member. The slice runs up to
      // the brace that closes extensions.
      const std::size_t at = f->bytes.find("\"n\":") + 4;
      got = f->bytes.substr(at, f->bytes.find('}', at) - at);
    }
    EXPECT_EQ(got, c.result) << c.text.substr(0, 40);
  }
}

// A version written as 3.0 counts as 0 for Version and Key but is written as 3 in the canonical
// bytes. DEL and é stay raw, and ESC, tab and U+2029 are escaped.
TEST(Canonical, EscapingAndShape) {
  Document d = MustDecode(
      "id: x\nversion: 3.0\nkind: pattern\nintent: \"<a & b>\\e\\t\\x7f\\u00e9\\u2029\"\n");
  EXPECT_EQ(Version(d), 0);
  EXPECT_EQ(Key(d), "x@0");
  auto f = Canonical(d);
  ASSERT_TRUE(f) << f.error().text;
  EXPECT_EQ(f->bytes,
            "{\"id\":\"x\",\"intent\":{\"description\":\"<a & b>\\u001b\\t\x7f\xc3\xa9\\u2029\"},"
            "\"kind\":\"pattern\",\"schema_version\":1,\"version\":3}");
  EXPECT_EQ(f->bytes.back(), '}');
  // The hash is 71 characters: "sha256:" (7) followed by 64 hex digits.
  EXPECT_EQ(f->hash.size(), 71u);
  EXPECT_TRUE(f->hash.starts_with("sha256:"));
}

TEST(Canonical, DecodeFailuresComeBackUnchanged) {
  // Not a recipe any more: the schema's line.
  Document empty;
  auto f = Canonical(empty);
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().text.starts_with("jsonschema: ")) << f.error().text;

  // Its JSON text is over the input limit.
  Document big = MustDecode("id: x\nversion: 1\nkind: pattern\nintent: i\n");
  json::Object ext;
  // 20 strings of 60000 bytes make about 1,200,000 bytes of JSON, above the 1,048,576-byte input
  // limit.
  for (int i = 0; i < 20; ++i) ext.emplace("s" + std::to_string(i), std::string(60000, 'a'));
  big.emplace("extensions", std::move(ext));
  f = Canonical(big);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "/: input exceeds 1048576 bytes");

  // A number a caller formed wrongly is read again as YAML would read it.
  Document odd = MustDecode("id: x\nversion: 1\nkind: pattern\nintent: i\n");
  // A "+5" built by the caller is re-read as YAML reads it, as an integer in noncanonical
  // spelling, so the error carries its pointer.
  odd.emplace("extensions", json::Object{{"n", json::Value(json::Number{"+5"})}});
  f = Canonical(odd);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().text, "/extensions/n: noncanonical integer");
}

TEST(Canonical, KeyAndVersion) {
  struct Case {
    std::string doc;
    std::string key;
    std::int64_t version;
  };
  // Only an integer spelling within 64-bit range counts as a version; 3.0, 3e0, "3", an
  // overflowing integer or a missing version all give 0. A non-string id leaves the key's id part
  // empty, and a negative version passes through unchanged.
  const std::vector<Case> cases = {
      {R"({"id":"a/b","version":2})", "a/b@2", 2},
      {R"({"id":"retry-backoff","version":3})", "retry-backoff@3", 3},
      {R"({"id":"a","version":3.0})", "a@0", 0},
      {R"({"id":"a","version":3e0})", "a@0", 0},
      {R"({"id":"a","version":"3"})", "a@0", 0},
      {R"({"id":"a","version":99999999999999999999})", "a@0", 0},
      {R"({"id":"a"})", "a@0", 0},
      {R"({"id":5,"version":-7})", "@-7", -7},
      {R"({})", "@0", 0},
  };
  for (const auto& c : cases) {
    auto v = json::Read(c.doc);
    ASSERT_TRUE(v) << c.doc;
    EXPECT_EQ(Key(v->as_object()), c.key) << c.doc;
    EXPECT_EQ(Version(v->as_object()), c.version) << c.doc;
  }
}

}  // namespace
}  // namespace tovo::recipe
