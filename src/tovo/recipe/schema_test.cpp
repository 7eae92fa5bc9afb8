/*
 * Tests the recipe schema validator at the level of exact behaviour: compiling the shipped schema
 * and refusing unknown keywords or forms, the exact-decimal number helpers, single-quote escaping
 * of pointers, and the full one-line error that Validate reports. Expected errors are built by
 * Line, which passes the instance pointer through SingleQuoted, so the quoting rules shape every
 * expected message. Recipe documents go through CheckRecipe, which wraps a fixed head and the
 * case's members in braces and validates them with ValidateSchema against the compiled Recipe
 * schema.
 */
#include "tovo/recipe/schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tovo/recipe/recipe.h"

namespace tovo::recipe::schema {
namespace {

// A parse failure is recorded as a test failure and a default Value is returned, so the remaining
// cases still run.
base::json::Value Parse(std::string_view text) {
  auto v = base::json::Read(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(base::json::Value());
}

// Line("urn:t", "/e", "/properties/e/enum", "r") gives "jsonschema: '/e' does not validate with
// urn:t#/properties/e/enum: r"; only the instance pointer is quoted.
std::string Line(std::string_view id, std::string_view ptr, std::string_view keyword,
                 std::string_view reason) {
  return "jsonschema: " + SingleQuoted(ptr) + " does not validate with " + std::string(id) + "#" +
         std::string(keyword) + ": " + std::string(reason);
}

// n of 0 gives the empty string.
std::string Repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// "[" n copies of item "]"
std::string List(std::string_view item, std::size_t n) {
  // List("\"t\"", 2) gives ["t","t"].
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string(item);
  return out + "]";
}

// Reads the schema file from the source tree and checks it against the embedded copy that Recipe()
// compiles.
TEST(SchemaCompile, ShippedSchemaCompilesWithItsIdentifier) {
  std::ifstream in(TOVO_SOURCE_DIR "/schema/recipe-v1.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto s = Schema::Compile(text.str());
  ASSERT_TRUE(s.has_value()) << s.error().text;
  EXPECT_EQ(s->id(), kSchemaId);
  EXPECT_EQ(Recipe().id(), kSchemaId);
  EXPECT_EQ(kSchemaId, "https://schemas.tovo.dev/recipe/v1.json");
  const auto& root = Parse(text.str());
  // Pins the schema's shape at 35 properties and 9 root alternatives; adding a member or an
  // alternative to the schema means updating these counts.
  EXPECT_EQ(root.find("properties")->as_object().size(), 35u);
  EXPECT_EQ(root.find("anyOf")->as_array().size(), 9u);
}

// Each expected error is matched only as a prefix (rfind at 0), so the $schema and nested $id
// cases fix just the pointer. Compile errors start with the schema pointer, not with
// "jsonschema:".
TEST(SchemaCompile, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* schema;
    const char* error;
  } cases[] = {
      {R"({"$id":"urn:t","format":"date"})", "/format: unknown keyword"},
      {R"({"$id":"urn:t","properties":{"a":{"$ref":"#"}}})", "/properties/a/$ref: unknown keyword"},
      {R"({"$id":"urn:t","oneOf":[{}]})", "/oneOf: unknown keyword"},
      {R"({"$id":"urn:t","items":{"default":1}})", "/items/default: unknown keyword"},
      {R"({"$id":"urn:t","anyOf":[{"prefixItems":[]}]})", "/anyOf/0/prefixItems: unknown keyword"},
      {R"({"$id":"urn:t","additionalProperties":{}})", "/additionalProperties: only a boolean"},
      {R"({"$id":"urn:t","type":"float"})", "/type: unknown type name"},
      {R"({"$id":"urn:t","minLength":-1})", "/minLength: must be a non-negative integer"},
      {R"({"$id":"urn:t","maxItems":1.5})", "/maxItems: must be a non-negative integer"},
      {R"x({"$id":"urn:t","pattern":"(?=a)"})x", "/pattern: pattern does not compile"},
      {R"({"$id":"urn:t","minimum":"1"})", "/minimum: must be a number"},
      {R"({"$id":"urn:t","$schema":"http://json-schema.org/draft-07/schema#"})", "/$schema:"},
      {R"({"$id":"urn:t","items":{"$id":"urn:u"}})", "/items/$id:"},
      {R"({"$id":"urn:t","items":true})", "/items: a schema must be an object"},
      {R"({"type":"object"})", "/$id: the schema needs an identifier"},
      {R"({"$id":"urn:t","required":["a","a"]})", "/required: repeats a name"},
  };
  for (const auto& c : cases) {
    auto s = Schema::Compile(c.schema);
    ASSERT_FALSE(s.has_value()) << c.schema;
    EXPECT_EQ(s.error().text.rfind(c.error, 0), 0u) << c.schema << " -> " << s.error().text;
  }
}

// The cases lie beyond double precision: 1e400 and 1e399 both overflow a double, the 29-digit
// integer differs from 1e28 only in its last digit, and the long fraction rounds to 2147483647 as
// a double, so only an exact decimal comparison gets them right.
TEST(SchemaNumbers, CompareByExactDecimalValue) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1", "1.0", 0},
      {"1e2", "100", 0},
      {"100", "1E+2", 0},
      {"-0", "0", 0},
      {"-0.0", "0e5", 0},
      {"0.1", "1e-1", 0},
      {"2147483647", "2147483648", -1},
      {"-5", "-4", -1},
      {"1.5", "1.25", 1},
      {"12", "123", -1},
      {"13", "123", -1},
      {"0.001", "1e-4", 1},
      {"-1", "0", -1},
      {"1e400", "1e399", 1},
      {"10000000000000000000000000001", "1e28", 1},
      {"2147483647.0000000000000001", "2147483647", 1},
  };
  // Each pair is also checked reversed, which requires the result to be antisymmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareNumbers(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareNumbers(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // Text that is not a number, or an exponent with no digits, gives nullopt rather than an order.
  EXPECT_EQ(CompareNumbers("abc", "1"), std::nullopt);
  EXPECT_EQ(CompareNumbers("1e", "1"), std::nullopt);
}

// Integrality is decided by value, not spelling: 100e-2 is 1, 1.5e1 is 15, -0.0 is 0, and 1e400
// counts even though it overflows a double.
TEST(SchemaNumbers, Integral) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"3", true},      {"3.0", true},   {"3e0", true},    {"1.5e1", true},
               {"100e-2", true}, {"0", true},     {"-0.0", true},   {"1e400", true},
               {"1.5", false},   {"1e-1", false}, {"-2.25", false}, {"x", false}};
  for (const auto& c : cases) EXPECT_EQ(IsIntegral(c.text), c.want) << c.text;
}

// These strings are the bound texts in minimum and maximum messages, such as 2.147483647e+09 in
// VersionNumbers. 2147483647 keeps all ten significant digits but switches to exponent form
// because it is at least 1e6; 1.50 loses its trailing zero.
TEST(SchemaNumbers, BoundsPrintAsShortestFloat) {
  struct Case {
    const char *text, *want;
  } cases[] = {{"1", "1"},           {"0", "0"},       {"2147483647", "2.147483647e+09"},
               {"100000", "100000"}, {"1e6", "1e+06"}, {"0.0001", "0.0001"},
               {"0.00001", "1e-05"}, {"1.50", "1.5"},  {"-3", "-3"}};
  for (const auto& c : cases) EXPECT_EQ(ShortestFloat(c.text), c.want) << c.text;
}

// A double quote passes unchanged, control bytes and DEL become \x escapes, and a lone 0xff byte
// that is not valid UTF-8 also becomes \x. Printable non-ASCII such as é and the emoji stays raw,
// while soft hyphen, line separator, private use, no-break space and the supplementary tag
// character are escaped, the last one as \U with eight lowercase hex digits.
TEST(SchemaQuoting, PointerInSingleQuotes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {"/a'b", R"('/a\'b')"},
      {R"(/a\b)", R"('/a\\b')"},
      {"/\"x\"", "'/\"x\"'"},
      {"/a\nb\t", R"('/a\nb\t')"},
      {std::string("/\x01\x7f", 3), R"('/\x01\x7f')"},
      {"/\xff", R"('/\xff')"},
      {"/\u00e9\U0001F600", "'/\u00e9\U0001F600'"},
      {"/\u00ad\u2028\ue000", R"('/\u00ad\u2028\ue000')"},
      {"/\u00a0", R"('/\u00a0')"},
      {"/\U000E0001", R"('/\U000e0001')"},
  };
  for (const auto& c : cases) EXPECT_EQ(SingleQuoted(c.in), c.want) << c.in;
}

// The property name "a/b~c'" shows the pointer escaping of "~" as "~0" and "/" as "~1", with the
// quote escaped only in the quoted instance pointer and not in the keyword pointer. An anyOf
// failure reports the first alternative's error: 3 is reported as not a string rather than as
// under the minimum, and [2,3] as not a string rather than at its item. const and enum compare
// numbers by value, so 2.0, 2e0 and 1.0 match, while the enum message prints the number 1 as "1".
TEST(SchemaValidate, GenericKeywordsAndPointers) {
  auto s = Schema::Compile(R"({"$id":"urn:t","type":"object","properties":{
      "a/b~c'": {"type":"string"},
      "alt": {"anyOf":[{"type":"string"},{"type":"number","minimum":5},{"type":"array","items":{"anyOf":[{"const":2}]}}]},
      "e": {"enum":["x", 1, null]}}})");
  ASSERT_TRUE(s.has_value()) << s.error().text;
  struct Case {
    const char *doc, *ptr, *keyword, *reason;
  } cases[] = {
      {R"({"a/b~c'":1})", "/a~1b~0c'", "/properties/a~1b~0c'/type",
       "expected string, but got number"},
      {R"({"alt":3})", "/alt", "/properties/alt/anyOf/0/type", "expected string, but got number"},
      {R"({"alt":7})", nullptr, nullptr, nullptr},
      {R"({"alt":"x"})", nullptr, nullptr, nullptr},
      {R"({"alt":[2.0, 2e0]})", nullptr, nullptr, nullptr},
      {R"({"alt":[2, 3]})", "/alt", "/properties/alt/anyOf/0/type",
       "expected string, but got array"},
      {R"({"e":"y"})", "/e", "/properties/e/enum", R"(value must be one of "x", "1", null)"},
      {R"({"e":1.0})", nullptr, nullptr, nullptr},
      {R"({"e":null})", nullptr, nullptr, nullptr},
      {"[]", "", "/type", "expected object, but got array"},
  };
  // A null ptr marks a case that must validate.
  for (const auto& c : cases) {
    auto got = s->Validate(Parse(c.doc));
    if (c.ptr == nullptr) {
      EXPECT_TRUE(got.has_value()) << c.doc << " -> " << got.error().text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.doc;
      EXPECT_EQ(got.error().text, Line("urn:t", c.ptr, c.keyword, c.reason)) << c.doc;
    }
  }
}

// Members after the three required ones; an empty `ptr` means the document is valid.
struct RecipeCase {
  std::string members;
  // Null (kValid) marks a valid document, while "" is the root pointer in an expected error.
  const char* ptr;
  std::string keyword, reason;
};

// The document is "{" + head + members + "}", so with an empty head each case supplies every
// member itself.
void CheckRecipe(const std::vector<RecipeCase>& cases, std::string_view head) {
  for (const auto& c : cases) {
    std::string doc = "{" + std::string(head) + c.members + "}";
    auto got = ValidateSchema(Parse(doc));
    // Shown documents are cut to 160 characters because some carry texts of over 65536 characters.
    std::string shown = doc.substr(0, 160);
    if (c.ptr == nullptr) {
      EXPECT_TRUE(got.has_value()) << shown << " -> " << got.error().text;
    } else {
      ASSERT_FALSE(got.has_value()) << shown;
      EXPECT_EQ(got.error().text, Line(kSchemaId, c.ptr, c.keyword, c.reason)) << shown;
    }
  }
}

// Satisfies the required members but no root alternative, so each case adds one or expects the
// anyOf failure.
constexpr std::string_view kHead = R"("id":"a-b/c-d","version":1,"kind":"pattern")";
const char* const kValid = nullptr;

// Empty lists, title and tags meet no alternative, and the failure is reported from the first
// alternative, /anyOf/0, as the missing intent. A single string, object or non-empty list in any
// alternative member is enough.
TEST(RecipeSchema, RootAlternatives) {
  const std::string missing = "missing properties: 'intent'";
  CheckRecipe(
      {
          {"", "", "/anyOf/0/required", missing},
          {R"(,"implementation":[])", "", "/anyOf/0/required", missing},
          {R"(,"references":[],"ingredients":[],"gotchas":[],"validation":[],"dont_overcook":[])",
           "", "/anyOf/0/required", missing},
          {R"(,"title":"t","tags":["a"])", "", "/anyOf/0/required", missing},
          {R"(,"intent":"x")", kValid, "", ""},
          {R"(,"intent":{"description":"d"})", kValid, "", ""},
          {R"(,"rule":"r")", kValid, "", ""},
          {R"(,"pattern":{"k":1})", kValid, "", ""},
          {R"(,"implementation":["step"])", kValid, "", ""},
          {R"(,"references":["recipe://a@1"])", kValid, "", ""},
          {R"(,"ingredients":["x"])", kValid, "", ""},
          {R"(,"gotchas":[{"problem":"p"}])", kValid, "", ""},
          {R"(,"validation":[{"scenario":"s","assert":"a"}])", kValid, "", ""},
          {R"(,"dont_overcook":["x"])", kValid, "", ""},
      },
      kHead);
}

// The first group uses an empty head, so every case spells out all of its members.
TEST(RecipeSchema, RootMembers) {
  const std::string slug200 = Repeat("a", 200);
  const std::string id_pattern =
      "does not match pattern '^[a-z0-9]+(?:-[a-z0-9]+)*(?:/[a-z0-9]+(?:-[a-z0-9]+)*)*$'";
  // Builds a document that is valid except for the given id value.
  auto id = [](std::string v) {
    return R"("id":)" + v + R"(,"version":1,"kind":"idiom","intent":"i")";
  };
  CheckRecipe(
      {
          {id(R"("a-b/c-d")"), kValid, "", ""},
          {id("\"" + slug200 + "\""), kValid, "", ""},
          {id("\"" + slug200 + "a\""), "/id", "/properties/id/maxLength",
           "length must be <= 200, but got 201"},
          {id(R"("a--b")"), "/id", "/properties/id/pattern", id_pattern},
          {id(R"("a/")"), "/id", "/properties/id/pattern", id_pattern},
          {id(R"("/a")"), "/id", "/properties/id/pattern", id_pattern},
          {id(R"("A")"), "/id", "/properties/id/pattern", id_pattern},
          {id(R"("")"), "/id", "/properties/id/pattern", id_pattern},
          {id(R"("a\nb")"), "/id", "/properties/id/pattern", id_pattern},
          {id("7"), "/id", "/properties/id/type", "expected string, but got number"},
          {R"("version":1,"intent":"i")", "", "/required", "missing properties: 'id', 'kind'"},
          {R"("kind":"idiom","intent":"i")", "", "/required",
           "missing properties: 'id', 'version'"},
      },
      "");
  const std::string kinds =
      R"(value must be one of "micro-pattern", "pattern", "idiom", "library", "component", )"
      R"("infrastructure", "data", "service", "architecture", "application", "composition")";
  CheckRecipe(
      {
          {R"(,"zzz":1,"aaa":2)", "", "/additionalProperties",
           "additionalProperties 'aaa', 'zzz' not allowed"},
          {R"(,"schema_version":1.0)", kValid, "", ""},
          {R"(,"schema_version":1e0)", kValid, "", ""},
          {R"(,"schema_version":2)", "/schema_version", "/properties/schema_version/const",
           R"(value must be "1")"},
          {R"(,"schema_version":"1")", "/schema_version", "/properties/schema_version/const",
           R"(value must be "1")"},
          {R"(,"status":"final")", "/status", "/properties/status/enum",
           R"(value must be one of "draft", "generated", "reviewed", "verified", )"
           R"("battle-tested", "deprecated")"},
          {R"(,"status":"battle-tested")", kValid, "", ""},
          {R"(,"title":null)", "/title", "/properties/title/type", "expected string, but got null"},
          {R"(,"example":5)", "/example", "/properties/example/type",
           "expected string or object or array, but got number"},
          {R"(,"example":[])", kValid, "", ""},
          {R"(,"example":[null,1,{}])", kValid, "", ""},
          {R"(,"complexity":{})", "/complexity", "/properties/complexity/minProperties",
           "minimum 1 properties allowed, but found 0 properties"},
          {R"(,"languages":{},"frameworks":{},"extensions":{},"libraries":{})", kValid, "", ""},
          {R"(,"libraries":[{}])", "/libraries/0", "/properties/libraries/items/minProperties",
           "minimum 1 properties allowed, but found 0 properties"},
          {R"(,"constraints":[true])", "/constraints/0", "/properties/constraints/items/type",
           "expected string or object, but got boolean"},
          {R"(,"alternatives":{})", "/alternatives", "/properties/alternatives/minProperties",
           "minimum 1 properties allowed, but found 0 properties"},
          {R"(,"ingredients":[5])", "/ingredients/0", "/properties/ingredients/items/type",
           "expected string, but got number"},
          {R"(,"tags":)" + List(R"("t")", 256), kValid, "", ""},
          {R"(,"tags":)" + List(R"("t")", 257), "/tags", "/properties/tags/maxItems",
           "maximum 256 items required, but found 257 items"},
          {R"(,"generated_at":"2024-05-01","reviewed_at":"x","generated_by":{"a":1})", kValid, "",
           ""},
      },
      std::string(kHead) + R"(,"intent":"i")");
}

// version must be an integer from 1 to 2147483647; 3.0, 1e2 and 2.147483647e9 qualify. A maximum
// violation prints the bound through ShortestFloat and the found value as written, as -0.0 shows.
// 1.5 fails at type, so it never reaches the bounds.
TEST(RecipeSchema, VersionNumbers) {
  auto v = [](const char* text) {
    return std::string(R"("id":"a","kind":"data","intent":"i","version":)") + text;
  };
  CheckRecipe(
      {
          {v("1"), kValid, "", ""},
          {v("3.0"), kValid, "", ""},
          {v("1e2"), kValid, "", ""},
          {v("2147483647"), kValid, "", ""},
          {v("2.147483647e9"), kValid, "", ""},
          {v("2147483648"), "/version", "/properties/version/maximum",
           "must be <= 2.147483647e+09 but found 2147483648"},
          {v("0"), "/version", "/properties/version/minimum", "must be >= 1 but found 0"},
          {v("-0.0"), "/version", "/properties/version/minimum", "must be >= 1 but found -0.0"},
          {v("1.5"), "/version", "/properties/version/type", "expected integer, but got number"},
          {v("\"1\""), "/version", "/properties/version/type", "expected integer, but got string"},
      },
      "");
}

// 65536 emoji take 262144 bytes and still pass, while 65537 two-byte é characters fail with a
// length of 65537, so length counts code points and not bytes.
TEST(RecipeSchema, TextLengthsCountCodePoints) {
  const std::string emoji = "\U0001F600";
  CheckRecipe(
      {
          {R"(,"title":")" + Repeat("x", 65536) + "\"", kValid, "", ""},
          {R"(,"title":")" + Repeat("x", 65537) + "\"", "/title", "/properties/title/maxLength",
           "length must be <= 65536, but got 65537"},
          {R"(,"title":")" + Repeat(emoji, 65536) + "\"", kValid, "", ""},
          {R"(,"title":")" + Repeat("\u00e9", 65537) + "\"", "/title",
           "/properties/title/maxLength", "length must be <= 65536, but got 65537"},
          {R"(,"title":"")", "/title", "/properties/title/minLength",
           "length must be >= 1, but got 0"},
          {R"(,"gotchas":[""])", "/gotchas/0", "/properties/gotchas/items/minLength",
           "length must be >= 1, but got 0"},
      },
      std::string(kHead) + R"(,"intent":"i")");
}

// The head adds rule so that the root alternative holds and each error comes from the nested
// value. Errors name the innermost failing pointer, such as /references/0/position, together with
// the matching keyword path under items.
TEST(RecipeSchema, NestedObjects) {
  const std::string refs = "/properties/references/items";
  CheckRecipe(
      {
          {R"(,"intent":{})", "/intent", "/properties/intent/required",
           "missing properties: 'description'"},
          {R"(,"intent":{"description":"d","x":1})", "/intent",
           "/properties/intent/additionalProperties", "additionalProperties 'x' not allowed"},
          {R"(,"intent":{"description":""})", "/intent/description",
           "/properties/intent/properties/description/minLength", "length must be >= 1, but got 0"},
          {R"(,"intent":5)", "/intent", "/properties/intent/type",
           "expected string or object, but got number"},
          {R"(,"intent":null)", "/intent", "/properties/intent/type",
           "expected string or object, but got null"},
          {R"(,"references":[{"ref":"r","as":"a","required":false,"position":0}])", kValid, "", ""},
          {R"(,"references":[{"ref":"r","position":2.0}])", kValid, "", ""},
          {R"(,"references":)" + List(R"("r")", 128), kValid, "", ""},
          {R"(,"references":)" + List(R"("r")", 129), "/references",
           "/properties/references/maxItems", "maximum 128 items required, but found 129 items"},
          {R"(,"references":["r",{"ref":"x","alias":"y"}])", "/references/1",
           refs + "/additionalProperties", "additionalProperties 'alias' not allowed"},
          {R"(,"references":[{"ref":"x","position":-1}])", "/references/0/position",
           refs + "/properties/position/minimum", "must be >= 0 but found -1"},
          {R"(,"references":[{"ref":"x","position":0.5}])", "/references/0/position",
           refs + "/properties/position/type", "expected integer, but got number"},
          {R"(,"references":[{"ref":"x","required":"yes"}])", "/references/0/required",
           refs + "/properties/required/type", "expected boolean, but got string"},
          {R"(,"references":[{"as":"y"}])", "/references/0", refs + "/required",
           "missing properties: 'ref'"},
          {R"(,"gotchas":[{"problem":"p","cause":"c","mitigation":"m"}])", kValid, "", ""},
          {R"(,"gotchas":[{"cause":"c"}])", "/gotchas/0", "/properties/gotchas/items/required",
           "missing properties: 'problem'"},
          {R"(,"validation":[{}])", "/validation/0", "/properties/validation/items/required",
           "missing properties: 'scenario', 'assert'"},
          {R"(,"validation":[{"scenario":"s","assert":"a","then":"t"}])", "/validation/0",
           "/properties/validation/items/additionalProperties",
           "additionalProperties 'then' not allowed"},
          {R"(,"docs":[{"title":"t"}])", "/docs/0", "/properties/docs/items/required",
           "missing properties: 'url'"},
          {R"(,"docs":[{"url":"https://x","title":"t","extra":[1,{}]}])", kValid, "", ""},
          {R"(,"docs":["https://x"])", "/docs/0", "/properties/docs/items/type",
           "expected object, but got string"},
          {R"(,"docs":[{"url":""}])", "/docs/0/url",
           "/properties/docs/items/properties/url/minLength", "length must be >= 1, but got 0"},
      },
      std::string(kHead) + R"(,"rule":"r")");
}

// A non-object root fails at /type with the empty pointer '' before any member rule is checked.
TEST(RecipeSchema, RootMustBeAnObject) {
  auto got = ValidateSchema(Parse("[1]"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, Line(kSchemaId, "", "/type", "expected object, but got array"));
}

}  // namespace
}  // namespace tovo::recipe::schema
