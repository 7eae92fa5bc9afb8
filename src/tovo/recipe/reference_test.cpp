/*
 * Tests reference parsing and the references list with table cases: ParseReference results are
 * compared by their String() form or their exact error text, and References by the
 * pointer-prefixed error of each malformed list. Doc turns JSON text into a Document, failing the
 * test on unparsable text and handing back an empty Document when the value is not an object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {
namespace {

namespace json = base::json;

Document Doc(std::string_view text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  return v && v->is_object() ? v->as_object() : Document{};
}

// Exact error texts ParseReference returns; References puts the item's pointer before them.
constexpr const char* kIdentity = "reference: invalid recipe identity";
constexpr const char* kPin = "reference: published references require an integer pin";
constexpr const char* kVersion = "reference: version must be a canonical positive integer";

TEST(ParseReference, Table) {
  struct Case {
    std::string text;
    bool floating;
    std::string result;  // String() of the reference, or the error
  };
  // One byte over the 200-byte identity limit; the 200-byte form is a passing case below.
  const std::string slug201(201, 'a');
  // Each case gives the floating permission and the expected String() or error. "a@LATEST" appears
  // twice because it fails as a version whether or not floating is allowed, while lowercase
  // "latest" fails only the pin rule.
  const std::vector<Case> cases = {
      {"recipe://a/b@12", false, "recipe://a/b@12"},
      {"a/b@12", false, "recipe://a/b@12"},
      {"a/b", true, "recipe://a/b@latest"},
      {"a/b@latest", true, "recipe://a/b@latest"},
      {"recipe://a/b", true, "recipe://a/b@latest"},
      {"a-1/b-2-c@2147483647", false, "recipe://a-1/b-2-c@2147483647"},
      {std::string(200, 'a'), true, "recipe://" + std::string(200, 'a') + "@latest"},
      {"a@b@1", true, kIdentity},
      {"", true, kIdentity},
      {"recipe://", true, kIdentity},
      {"recipe://recipe://a", true, kIdentity},
      {"A@1", true, kIdentity},
      {"RECIPE://a@1", true, kIdentity},
      {slug201, true, kIdentity},
      {"a--b", true, kIdentity},
      {"a/", true, kIdentity},
      {"@1", true, kIdentity},
      {"a@0", true, kVersion},
      {"a@01", true, kVersion},
      {"a@+1", true, kVersion},
      {"a@-1", true, kVersion},
      {"a@2147483648", true, kVersion},
      {"a@99999999999999999999", true, kVersion},
      {"a@", true, kVersion},
      {"a@LATEST", true, kVersion},
      {"a@1.0", true, kVersion},
      {"a", false, kPin},
      {"a@latest", false, kPin},
      {"recipe://a", false, kPin},
      {"a@LATEST", false, kVersion},
  };
  // Every successful parse must leave the list-only fields at their defaults: required true,
  // position 0 and no alias.
  for (const auto& c : cases) {
    auto r = ParseReference(c.text, c.floating);
    // The case text is cut to 40 characters, so the 201-byte case keeps its failure output short.
    EXPECT_EQ(r ? r->String() : r.error().text, c.result) << c.text.substr(0, 40);
    if (r) {
      EXPECT_TRUE(r->required);
      EXPECT_EQ(r->position, 0);
      EXPECT_TRUE(r->alias.empty());
    }
  }
  auto pinned = ParseReference("recipe://a/b@12", false);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->id, "a/b");
  EXPECT_EQ(pinned->version, 12);
  // A floating reference keeps version 0.
  EXPECT_EQ(ParseReference("a/b", true)->version, 0);
}

TEST(References, ReadsTheListInOrder) {
  // Four items cover the shorthand, a full object, a non-boolean required and a non-string alias;
  // "a" appears twice because only aliases, not ids, must be unique.
  auto refs =
      References(Doc(R"({"references":["a",{"ref":"b@2","as":"x","required":false,"position":1},)"
                     R"({"ref":"a","as":"y","required":"no","position":2},{"ref":"c","as":7}]})"),
                 true);
  ASSERT_TRUE(refs) << refs.error().text;
  ASSERT_EQ(refs->size(), 4u);
  EXPECT_EQ((*refs)[0].String(), "recipe://a@latest");
  EXPECT_TRUE((*refs)[0].required);
  EXPECT_EQ((*refs)[1].id, "b");
  EXPECT_EQ((*refs)[1].version, 2);
  EXPECT_EQ((*refs)[1].alias, "x");
  EXPECT_FALSE((*refs)[1].required);
  EXPECT_EQ((*refs)[1].position, 1);
  EXPECT_TRUE((*refs)[2].required);  // not a boolean: left true
  EXPECT_EQ((*refs)[3].alias, "");   // not a string: ignored
  // Position comes from the index even when the item has no position member.
  EXPECT_EQ((*refs)[3].position, 3);

  // No list, a non-array list and an empty list all succeed with nothing.
  for (std::string_view none : {R"({})", R"({"references":{"a":1}})", R"({"references":[]})"}) {
    auto r = References(Doc(none), true);
    ASSERT_TRUE(r) << none;
    EXPECT_TRUE(r->empty()) << none;
  }
}

TEST(References, Failures) {
  struct Case {
    std::string references;
    bool floating;
    std::string error;
  };
  // Each case wraps the list in {"references": ...} and expects the first error exactly; list
  // order decides which error is first.
  const std::vector<Case> cases = {
      {R"([5])", true, "/references/0/ref: required string"},
      {R"(["a",{"as":"x"}])", true, "/references/1/ref: required string"},
      {R"(["a",{"ref":5}])", true, "/references/1/ref: required string"},
      {R"(["a","b","A"])", true, "/references/2: reference: invalid recipe identity"},
      {R"(["a@1","b"])", false,
       "/references/1: reference: published references require an integer pin"},
      {R"([{"ref":"a","as":"x"},{"ref":"a@1","as":"x"}])", true,
       "/references/1/as: invalid or duplicate alias"},
      {R"([{"ref":"a","as":"X"}])", true, "/references/0/as: invalid or duplicate alias"},
      {R"([{"ref":"a","as":""}])", true, "/references/0/as: invalid or duplicate alias"},
      {R"([{"ref":"a","position":1}])", true, "/references/0/position: must match array order"},
      {R"(["a",{"ref":"a","position":1.0}])", true,
       "/references/1/position: must match array order"},
      {R"(["a",{"ref":"a","position":1e0}])", true,
       "/references/1/position: must match array order"},
      {R"([{"ref":"a","position":null}])", true, "/references/0/position: must match array order"},
      {R"([{"ref":"a","position":true}])", true, "/references/0/position: must match array order"},
      {R"([{"ref":"a","position":{}}])", true, "/references/0/position: must match array order"},
      // The first failure in list order wins.
      {R"([{"ref":"a","position":3},"A"])", true, "/references/0/position: must match array order"},
  };
  for (const auto& c : cases) {
    auto r = References(Doc(R"({"references":)" + c.references + "}"), c.floating);
    EXPECT_EQ(r ? "<ok>" : r.error().text, c.error) << c.references;
  }
  // A position matching its index passes, including the JSON number -0 for index 0.
  for (std::string_view ok : {R"([{"ref":"a","position":0}])", R"([{"ref":"a","position":-0}])",
                              R"(["a",{"ref":"a","position":1}])"}) {
    EXPECT_TRUE(References(Doc(R"({"references":)" + std::string(ok) + "}"), true)) << ok;
  }
}

}  // namespace
}  // namespace tovo::recipe
