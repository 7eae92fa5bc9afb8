/*
 * Tests that decoding an answer's "data" from the parsed document tree, the path Do takes, agrees
 * with decoding a json::Value read from the same text. Both paths must agree on whether the decode
 * succeeds and on the canonical compact JSON of the resulting record. Each case wraps its data
 * text in {"data":...} and runs the helper for one record type. The cases mix accepted inputs
 * (null data, unset lists, extra members, unusual number forms and escapes) with rejected ones
 * whose members have the wrong type or shape.
 */
#include "tovo/client/client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json.h"
#include "base/json_tree.h"
#include "base/record.h"
#include "tovo/assist/assist.h"
#include "tovo/compiler/bundle.h"
#include "tovo/importpack/importpack.h"
#include "tovo/resolver/manifest.h"
#include "tovo/store/postgres/version.h"

namespace tovo::client {
namespace {

namespace json = base::json;

// Decodes the envelope's data into T from the document (as Do does) and from a
// Value read from the same text; both must agree on success and on the record.
template <class T>
void ExpectSameDecode(const std::string& answer, bool fits) {
  // The same text is read twice: as a Tree and its "data" node, and as a Value with its "data"
  // member.
  auto document = json::Tree::Parse(answer);
  ASSERT_TRUE(document) << answer;
  auto data = Data(*document);
  ASSERT_TRUE(data) << answer;
  auto value = json::Read(answer);
  ASSERT_TRUE(value) << answer;
  const json::Value* value_data = value->find("data");
  ASSERT_NE(value_data, nullptr) << answer;

  // Both records start default-constructed and are compared even when `fits` is false, so a failed
  // decode must leave the same partial contents on both paths.
  T from_node, from_value;
  EXPECT_EQ(json::Decode(**data, from_node), fits) << answer;
  EXPECT_EQ(json::Decode(*value_data, from_value), fits) << answer;
  // Canonical escaping and compact layout make the comparison byte-exact, independent of how each
  // decoder stores strings and numbers.
  EXPECT_EQ(json::ToJson(from_node, json::Escape::Canonical, json::Layout::Compact),
            json::ToJson(from_value, json::Escape::Canonical, json::Layout::Compact))
      << answer;
}

TEST(ClientDataTest, DocumentDecodesAsValue) {
  // `check` is a std::function so that cases of different record types share one array.
  struct Case {
    const char* name;
    std::function<void(const std::string&, bool)> check;
    std::string data;
    bool fits;
  };
  // Each alias is a pointer to one instantiation of the helper, converted to std::function in the
  // array below.
  const auto manifest = ExpectSameDecode<resolver::Manifest>;
  const auto bundle = ExpectSameDecode<compiler::Bundle>;
  const auto result = ExpectSameDecode<assist::Result>;
  const auto report = ExpectSameDecode<importpack::Report>;
  const auto version = ExpectSameDecode<store::postgres::Version>;
  const auto free_form = ExpectSameDecode<json::Value>;
  // The first case adds an unknown member, numbers written as 1.50, -0 and 1E+2, an escaped
  // character, a node with null content and an edge lacking most members; all are expected to
  // decode.
  const Case cases[] = {
      {"manifest", manifest,
       R"({"policy":"p","roots":["recipe://a@1"],"resolved_digest":"sha256:00","extra":1,)"
       R"("nodes":[{"ref":"recipe://a@1","content_hash":"sha256:11","content":)"
       R"({"id":"a","version":1,"x":[1.50,-0,1E+2,"\u00e9\n",null,{}]}},)"
       R"({"ref":"recipe://b@2","content":null}],)"
       R"("edges":[{"parent":"recipe://a@1","child":"recipe://b@2","alias":"b",)"
       R"("required":true,"position":3},{"parent":"p","child":"c"}]})",
       true},
      {"manifest, unset lists", manifest, R"({"policy":"p","roots":null,"edges":[]})", true},
      {"manifest, null", manifest, "null", true},
      {"manifest, content not an object", manifest, R"({"nodes":[{"content":[1]}]})", false},
      {"manifest, position not an integer", manifest, R"({"edges":[{"position":1.5}]})", false},
      {"manifest, not an object", manifest, "[]", false},
      {"bundle", bundle,
       R"({"context":"c\u0000d","tokens":12,"token_budget":100,"tokenizer":"t",)"
       R"("compiler_policy":"p","sections":[],"omissions":null,"unresolved":["x","y"]})",
       true},
      {"bundle, tokens out of range", bundle, R"({"tokens":1e3})", false},
      {"assist result", result,
       R"({"guidance":"g","code":"c","citations":["recipe://a@1"],"bundle":{"tokens":3},)"
       R"("execution":{"model":"m","temperature":0,"generated_at":"2024-05-01T10:00:00.5Z"}})",
       true},
      {"assist result, bad time", result, R"({"execution":{"generated_at":"yesterday"}})", false},
      {"import report", report, R"({"complete":true,"recipe_count":2,"items":[],"closures":[]})",
       true},
      {"stored version", version,
       R"({"content":{"id":"a","version":1,"kind":"pattern","intent":"i"},)"
       R"("content_hash":"sha256:22","published":true,"revision":4})",
       true},
      {"stored version, revision as text", version, R"({"revision":"4"})", false},
      {"search hits (free-form)", free_form,
       R"({"items":[{"ref":"recipe://a@1","score":0.50}],"next":null,"total":1})", true},
  };
  // For example, the case "manifest, null" sends {"data":null} and expects both paths to succeed.
  for (const auto& c : cases) {
    // Names the case in any failure message from the helper.
    SCOPED_TRACE(c.name);
    c.check(std::string(R"({"data":)") + c.data + "}", c.fits);
  }
}

}  // namespace
}  // namespace tovo::client
