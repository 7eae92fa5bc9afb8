/*
 * Tests Verify on small graphs made valid by Seal and then broken one way at a time, each case
 * naming the exact first message expected, or success. Graph gives two nodes and one edge;
 * LargeGraph gives 300 unconnected nodes, above the 64-node threshold for computing forms on
 * threads and inside one 16384-node window, to check that forms stay in node order and that the
 * earliest bad node decides the message.
 */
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

// A small recipe document with an integer version; Seal asserts that its canonical form can be
// computed.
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
  // Hashes are set before the digest, as the "hash of another recipe" case must recompute the
  // digest after changing a hash.
  for (auto& n : *m.nodes) {
    auto form = recipe::Canonical(n.content.as_object());
    // A failed ASSERT returns only from Seal, leaving the digest unchanged, and marks the test
    // failed.
    ASSERT_TRUE(form.has_value()) << form.error().text;
    n.hash = form->hash;
  }
  m.digest = resolver::Digest(m);
}

// a@1 depends on b@1; the root is a@1.
Manifest Graph() {
  Manifest m;
  m.policy = "pinned";
  m.roots = std::vector<std::string>{"recipe://a@1"};
  m.nodes = std::vector<resolver::Node>{{"recipe://a@1", "", Recipe("a", 1)},
                                        {"recipe://b@1", "", Recipe("b", 1)}};
  m.edges = std::vector<resolver::Edge>{{"recipe://a@1", "recipe://b@1", "", true, 0}};
  Seal(m);
  return m;
}

TEST(VerifyTest, AcceptsAClosedGraph) {
  Manifest m = Graph();
  ASSERT_TRUE(Verify(m).has_value()) << Verify(m).error().text;
  std::vector<recipe::CanonicalForm> forms;
  ASSERT_TRUE(Verify(m, &forms).has_value());
  // One form per node, in node order, so the first form belongs to a@1.
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].hash, (*m.nodes)[0].hash);
}

TEST(VerifyTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    // When true the change is judged with matching hashes and digest; it stays false where Seal
    // could not run, as when nodes are unset, or where a stale hash or digest is what the case
    // checks.
    bool reseal;          // recompute hashes and digest after the change
    const char* message;  // "" for success
  };
  const Case cases[] = {
      {"empty policy", [](Manifest& m) { m.policy.clear(); }, true,
       "resolved manifest digest mismatch"},
      {"no node",
       [](Manifest& m) {
         // Edges are cleared too and the digest is resealed, so only the empty node list can make
         // this fail.
         m.nodes->clear();
         m.edges->clear();
       },
       true, "resolved manifest digest mismatch"},
      {"nodes unset",
       [](Manifest& m) {
         // Not resealed, as Seal dereferences m.nodes; the unset list alone decides the result.
         m.nodes.reset();
         m.edges->clear();
       },
       false, "resolved manifest digest mismatch"},
      {"no root", [](Manifest& m) { m.roots->clear(); }, true, "resolved manifest digest mismatch"},
      {"roots unset", [](Manifest& m) { m.roots.reset(); }, true,
       "resolved manifest digest mismatch"},
      {"digest of other edges", [](Manifest& m) { m.edges.reset(); }, false,
       "resolved manifest digest mismatch"},
      {"digest in upper case",
       [](Manifest& m) {
         // The digest comparison is exact, so the same digest in upper case no longer matches.
         for (char& c : m.digest) c = static_cast<char>(std::toupper(c));
       },
       false, "resolved manifest digest mismatch"},
      {"floating node reference", [](Manifest& m) { (*m.nodes)[1].ref = "recipe://b@latest"; },
       true, "reference: published references require an integer pin"},
      {"bare node reference", [](Manifest& m) { (*m.nodes)[1].ref = "b"; }, true,
       "reference: published references require an integer pin"},
      {"invalid node reference", [](Manifest& m) { (*m.nodes)[1].ref = "B@1"; }, true,
       "reference: invalid recipe identity"},
      {"node reference without prefix", [](Manifest& m) { (*m.nodes)[1].ref = "b@1"; }, true, ""},
      {"id differs", [](Manifest& m) { (*m.nodes)[1].content = Recipe("c", 1); }, true,
       "invalid resolved node identity"},
      {"version differs", [](Manifest& m) { (*m.nodes)[1].content = Recipe("b", 2); }, true,
       "invalid resolved node identity"},
      {"version written 1.0",
       [](Manifest& m) { (*m.nodes)[1].content.as_object()["version"] = Number{"1.0"}; }, false,
       "invalid resolved node identity"},
      {"version written 1e0",
       [](Manifest& m) { (*m.nodes)[1].content.as_object()["version"] = Number{"1e0"}; }, false,
       "invalid resolved node identity"},
      {"version missing", [](Manifest& m) { (*m.nodes)[1].content.as_object().erase("version"); },
       false, "invalid resolved node identity"},
      {"id not a text",
       [](Manifest& m) { (*m.nodes)[1].content.as_object()["id"] = Value::Integer(1); }, false,
       "invalid resolved node identity"},
      {"content not an object", [](Manifest& m) { (*m.nodes)[1].content = Value("b"); }, false,
       "invalid resolved node identity"},
      {"repeated reference",
       [](Manifest& m) {
         m.nodes->push_back((*m.nodes)[1]);
         m.nodes->back().ref = "b@1";
       },
       true, "invalid resolved node identity"},
      {"content changed",
       [](Manifest& m) { (*m.nodes)[0].content.as_object()["title"] = "Changed"; }, false,
       "recipe content hash mismatch"},
      {"content fails the schema",
       [](Manifest& m) { (*m.nodes)[0].content.as_object()["kind"] = "nonsense"; }, false,
       "recipe content hash mismatch"},
      {"hash of another recipe",
       [](Manifest& m) {
         (*m.nodes)[0].hash = (*m.nodes)[1].hash;
         // The digest is recomputed after the hash swap, so the digest check passes and the node's
         // own hash check fails.
         m.digest = resolver::Digest(m);
       },
       false, "recipe content hash mismatch"},
      {"root not a node", [](Manifest& m) { m.roots->push_back("recipe://c@1"); }, true,
       "missing resolved root"},
      {"root without prefix", [](Manifest& m) { (*m.roots)[0] = "a@1"; }, true,
       "missing resolved root"},
      {"nodes are checked before roots",
       [](Manifest& m) {
         // The digest is resealed with the extra root, then a title change without new hashes
         // makes node 1 fail first: node checks run before the root check.
         m.roots->push_back("recipe://c@1");
         m.digest = resolver::Digest(m);
         (*m.nodes)[1].content.as_object()["title"] = "Changed";
       },
       false, "recipe content hash mismatch"},
      {"edge child not a node", [](Manifest& m) { (*m.edges)[0].child = "recipe://c@1"; }, true,
       "missing resolved dependency"},
      {"edge parent not a node", [](Manifest& m) { (*m.edges)[0].parent = "a@1"; }, true,
       "missing resolved dependency"},
      {"roots are checked before edges",
       [](Manifest& m) {
         (*m.edges)[0].child = "recipe://c@1";
         (*m.roots)[0] = "recipe://d@1";
       },
       true, "missing resolved root"},
      {"no edges", [](Manifest& m) { m.edges.reset(); }, true, ""},
  };
  // Each case starts from a fresh valid graph.
  for (const Case& c : cases) {
    Manifest m = Graph();
    c.change(m);
    if (c.reseal) Seal(m);
    auto st = Verify(m);
    // An empty message means the case must pass.
    if (*c.message == '\0') {
      EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().text;
    } else {
      // ASSERT ends the test here, since the next line reads the error of a failed status.
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().text, c.message) << c.name;
    }
  }
}

// A graph of `n` recipes without edges, large enough that the canonical forms are
// computed on several threads.
Manifest LargeGraph(std::size_t n) {
  // Only n-0 is a root and the edge list is set but empty, so the root and edge checks pass once
  // the nodes do.
  Manifest m;
  m.policy = "pinned";
  m.roots = std::vector<std::string>{"recipe://n-0@1"};
  m.nodes.emplace();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "n-" + std::to_string(i);
    m.nodes->push_back({"recipe://" + id + "@1", "", Recipe(id, 1)});
  }
  m.edges.emplace();
  Seal(m);
  return m;
}

TEST(VerifyTest, LargeGraphKeepsTheFormsInNodeOrder) {
  Manifest m = LargeGraph(300);
  std::vector<recipe::CanonicalForm> forms;
  auto st = Verify(m, &forms);
  ASSERT_TRUE(st.has_value()) << st.error().text;
  ASSERT_EQ(forms.size(), 300u);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    auto expected = recipe::Canonical((*m.nodes)[i].content.as_object());
    ASSERT_TRUE(expected.has_value());
    // Bytes are kept because forms was passed; without it Verify keeps only the hashes.
    EXPECT_EQ(forms[i].bytes, expected->bytes) << i;
    EXPECT_EQ(forms[i].hash, (*m.nodes)[i].hash) << i;
  }
}

TEST(VerifyTest, LargeGraphFailsAtTheFirstBadNode) {
  struct Fault {
    const char* name;
    std::function<void(resolver::Node&)> change;
    const char* message;
  };
  const Fault faults[] = {
      {"content changed", [](resolver::Node& n) { n.content.as_object()["title"] = "Changed"; },
       "recipe content hash mismatch"},
      {"content fails the schema",
       [](resolver::Node& n) { n.content.as_object()["kind"] = "nonsense"; },
       "recipe content hash mismatch"},
      {"id differs", [](resolver::Node& n) { n.content.as_object()["id"] = "other"; },
       "invalid resolved node identity"},
      {"content not an object", [](resolver::Node& n) { n.content = Value("x"); },
       "invalid resolved node identity"},
      {"floating reference",
       [](resolver::Node& n) { n.ref = n.ref.substr(0, n.ref.size() - 1) + "latest"; },
       "reference: published references require an integer pin"},
  };
  // Every pair of different faults, each of them on the earlier node once.
  for (const Fault& first : faults) {
    for (const Fault& second : faults) {
      // Identical faults are skipped; pairs whose messages match, as with the two hash faults,
      // still run.
      if (&first == &second) continue;
      // The earlier fault sits at node 1 or 150 and the later one 100 nodes on, at 101 or 250: 20
      // ordered pairs, 40 runs, all in one window.
      for (std::size_t early : {std::size_t{1}, std::size_t{150}}) {
        Manifest m = LargeGraph(300);
        first.change((*m.nodes)[early]);
        second.change((*m.nodes)[early + 100]);
        // The digest is recomputed so every run passes the digest check and stops at a node.
        m.digest = resolver::Digest(m);
        auto st = Verify(m);
        ASSERT_FALSE(st.has_value()) << first.name << " then " << second.name;
        // Whatever the later fault, the message must be the earlier node's, though the forms are
        // computed on threads.
        EXPECT_EQ(st.error().text, first.message)
            << first.name << " at " << early << ", then " << second.name;
      }
    }
  }
}

}  // namespace
}  // namespace tovo::cli
