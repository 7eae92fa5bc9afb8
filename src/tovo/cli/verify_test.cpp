#include "tovo/cli/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/json.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {
namespace {

using base::json::Number;
using base::json::Object;
using base::json::Value;
using resolver::Manifest;

Object Recipe(const std::string& id, std::int64_t version) {
  Object doc;
  doc.emplace("id", id);
  doc.emplace("version", Value::Integer(version));
  doc.emplace("kind", "pattern");
  doc.emplace("title", "Title of " + id);
  doc.emplace("intent", "Why " + id + " exists.");
  return doc;
}

// Fills in correct content hashes and the digest.
void Seal(Manifest& m) {
  for (auto& n : *m.Nodes) {
    auto form = recipe::Canonical(n.Content.as_object());
    ASSERT_TRUE(form.has_value()) << form.error().text;
    n.Hash = form->hash;
  }
  m.Digest = resolver::Digest(m);
}

// a@1 depends on b@1; the root is a@1.
Manifest Graph() {
  Manifest m;
  m.Policy = "pinned";
  m.Roots = std::vector<std::string>{"recipe://a@1"};
  m.Nodes = std::vector<resolver::Node>{{"recipe://a@1", "", Recipe("a", 1)},
                                        {"recipe://b@1", "", Recipe("b", 1)}};
  m.Edges = std::vector<resolver::Edge>{{"recipe://a@1", "recipe://b@1", "", true, 0}};
  Seal(m);
  return m;
}

TEST(VerifyTest, AcceptsAClosedGraph) {
  Manifest m = Graph();
  ASSERT_TRUE(Verify(m).has_value()) << Verify(m).error().text;
  std::vector<recipe::CanonicalForm> forms;
  ASSERT_TRUE(Verify(m, &forms).has_value());
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].hash, (*m.Nodes)[0].Hash);
}

TEST(VerifyTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    bool reseal;          // recompute hashes and digest after the change
    const char* message;  // "" for success
  };
  const Case cases[] = {
      {"empty policy", [](Manifest& m) { m.Policy.clear(); }, true,
       "resolved manifest digest mismatch"},
      {"no node",
       [](Manifest& m) {
         m.Nodes->clear();
         m.Edges->clear();
       },
       true, "resolved manifest digest mismatch"},
      {"nodes unset",
       [](Manifest& m) {
         m.Nodes.reset();
         m.Edges->clear();
       },
       false, "resolved manifest digest mismatch"},
      {"no root", [](Manifest& m) { m.Roots->clear(); }, true, "resolved manifest digest mismatch"},
      {"roots unset", [](Manifest& m) { m.Roots.reset(); }, true,
       "resolved manifest digest mismatch"},
      {"digest of other edges", [](Manifest& m) { m.Edges.reset(); }, false,
       "resolved manifest digest mismatch"},
      {"digest in upper case",
       [](Manifest& m) {
         for (char& c : m.Digest) c = static_cast<char>(std::toupper(c));
       },
       false, "resolved manifest digest mismatch"},
      {"floating node reference", [](Manifest& m) { (*m.Nodes)[1].Ref = "recipe://b@latest"; },
       true, "reference: published references require an integer pin"},
      {"bare node reference", [](Manifest& m) { (*m.Nodes)[1].Ref = "b"; }, true,
       "reference: published references require an integer pin"},
      {"invalid node reference", [](Manifest& m) { (*m.Nodes)[1].Ref = "B@1"; }, true,
       "reference: invalid recipe identity"},
      {"node reference without prefix", [](Manifest& m) { (*m.Nodes)[1].Ref = "b@1"; }, true, ""},
      {"id differs", [](Manifest& m) { (*m.Nodes)[1].Content = Recipe("c", 1); }, true,
       "invalid resolved node identity"},
      {"version differs", [](Manifest& m) { (*m.Nodes)[1].Content = Recipe("b", 2); }, true,
       "invalid resolved node identity"},
      {"version written 1.0",
       [](Manifest& m) { (*m.Nodes)[1].Content.as_object()["version"] = Number{"1.0"}; }, false,
       "invalid resolved node identity"},
      {"version written 1e0",
       [](Manifest& m) { (*m.Nodes)[1].Content.as_object()["version"] = Number{"1e0"}; }, false,
       "invalid resolved node identity"},
      {"version missing", [](Manifest& m) { (*m.Nodes)[1].Content.as_object().erase("version"); },
       false, "invalid resolved node identity"},
      {"id not a text",
       [](Manifest& m) { (*m.Nodes)[1].Content.as_object()["id"] = Value::Integer(1); }, false,
       "invalid resolved node identity"},
      {"content not an object", [](Manifest& m) { (*m.Nodes)[1].Content = Value("b"); }, false,
       "invalid resolved node identity"},
      {"repeated reference",
       [](Manifest& m) {
         m.Nodes->push_back((*m.Nodes)[1]);
         m.Nodes->back().Ref = "b@1";
       },
       true, "invalid resolved node identity"},
      {"content changed",
       [](Manifest& m) { (*m.Nodes)[0].Content.as_object()["title"] = "Changed"; }, false,
       "recipe content hash mismatch"},
      {"content fails the schema",
       [](Manifest& m) { (*m.Nodes)[0].Content.as_object()["kind"] = "nonsense"; }, false,
       "recipe content hash mismatch"},
      {"hash of another recipe",
       [](Manifest& m) {
         (*m.Nodes)[0].Hash = (*m.Nodes)[1].Hash;
         m.Digest = resolver::Digest(m);
       },
       false, "recipe content hash mismatch"},
      {"root not a node", [](Manifest& m) { m.Roots->push_back("recipe://c@1"); }, true,
       "missing resolved root"},
      {"root without prefix", [](Manifest& m) { (*m.Roots)[0] = "a@1"; }, true,
       "missing resolved root"},
      {"nodes are checked before roots",
       [](Manifest& m) {
         m.Roots->push_back("recipe://c@1");
         m.Digest = resolver::Digest(m);
         (*m.Nodes)[1].Content.as_object()["title"] = "Changed";
       },
       false, "recipe content hash mismatch"},
      {"edge child not a node", [](Manifest& m) { (*m.Edges)[0].Child = "recipe://c@1"; }, true,
       "missing resolved dependency"},
      {"edge parent not a node", [](Manifest& m) { (*m.Edges)[0].Parent = "a@1"; }, true,
       "missing resolved dependency"},
      {"roots are checked before edges",
       [](Manifest& m) {
         (*m.Edges)[0].Child = "recipe://c@1";
         (*m.Roots)[0] = "recipe://d@1";
       },
       true, "missing resolved root"},
      {"no edges", [](Manifest& m) { m.Edges.reset(); }, true, ""},
  };
  for (const Case& c : cases) {
    Manifest m = Graph();
    c.change(m);
    if (c.reseal) Seal(m);
    auto st = Verify(m);
    if (*c.message == '\0') {
      EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().text;
    } else {
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().text, c.message) << c.name;
    }
  }
}

}  // namespace
}  // namespace tovo::cli
