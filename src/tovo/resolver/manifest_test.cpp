/*
 * Tests the manifest's JSON decoding, its printed form and the resolve digest. Each test builds a
 * Manifest from JSON text through Decoded, then checks the digest string, the exact compact text
 * DigestJson produces, or which member types decoding refuses. The cases show how unset, null and
 * empty lists differ, which characters are escaped, and that node content and unknown members stay
 * out of the digest.
 */
#include "tovo/resolver/manifest.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/record.h"

namespace tovo::resolver {
namespace {

// Marks a test failure when the text is not JSON or does not decode as a Manifest, and returns the
// record either way.
Manifest Decoded(const char* text) {
  auto v = base::json::Read(text);
  EXPECT_TRUE(v.has_value()) << text;
  Manifest m;
  EXPECT_TRUE(base::json::Decode(*v, m)) << text;
  return m;
}

TEST(DigestTest, HashesTagZeroByteAndCompactJson) {
  Manifest m = Decoded(
      R"({"policy":"p","roots":["recipe://a@1"],"resolved_digest":"x",
          "nodes":[{"ref":"recipe://a@1","content_hash":"sha256:00","content":{"id":"a"}}]})");
  // The expected value is fixed text, so any change to the tag, the member order or the escaping
  // in WriteDigestJson changes it.
  EXPECT_EQ(Digest(m), "sha256:13698c89aec4883fc17c71161b1f3a453450c70ec581919ce80aadb4ac5d65fc");
}

TEST(DigestTest, JsonForms) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* json;
  };
  const Case cases[] = {
      {"unset lists", R"({"policy":"p"})",
       R"({"policy":"p","roots":null,"nodes":[],"edges":null})"},
      {"null lists stay unset", R"({"policy":"p","roots":null,"nodes":null,"edges":null})",
       R"({"policy":"p","roots":null,"nodes":[],"edges":null})"},
      {"empty lists", R"({"policy":"p","roots":[],"nodes":[],"edges":[]})",
       R"({"policy":"p","roots":[],"nodes":[],"edges":[]})"},
      {"html characters escaped", R"({"policy":"a<b>&c","roots":["recipe://x@1&<>"]})",
       R"({"policy":"a\u003cb\u003e\u0026c","roots":["recipe://x@1\u0026\u003c\u003e"],"nodes":[],"edges":null})"},
      {"node content left out",
       R"({"policy":"p","nodes":[{"content":{"id":"a","version":1},"content_hash":"h","ref":"r","extra":1}]})",
       R"({"policy":"p","roots":null,"nodes":[{"ref":"r","content_hash":"h"}],"edges":null})"},
      {"empty alias left out",
       R"({"policy":"p","edges":[{"position":3,"required":true,"alias":"","child":"c","parent":"p"}]})",
       R"({"policy":"p","roots":null,"nodes":[],"edges":[{"parent":"p","child":"c","required":true,"position":3}]})"},
      {"alias between child and required",
       R"({"policy":"p","edges":[{"parent":"p","child":"c","alias":"x","required":false,"position":0}]})",
       R"({"policy":"p","roots":null,"nodes":[],"edges":[{"parent":"p","child":"c","alias":"x","required":false,"position":0}]})"},
      {"control and line separator characters", "{\"policy\":\"t\\u0009\\u001b\\u2028\"}",
       "{\"policy\":\"t\\t\\u001b\\u2028\",\"roots\":null,\"nodes\":[],\"edges\":null}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigestJson(Decoded(c.manifest)), c.json) << c.name;
  }
}

TEST(DigestTest, MissingAndEmptyEdgesDiffer) {
  Manifest unset = Decoded(R"({"policy":"p","roots":["recipe://a@1"]})");
  Manifest empty = Decoded(R"({"policy":"p","roots":["recipe://a@1"],"edges":[]})");
  // Unset edges hash as null and empty edges as [], so the digests must differ; 7 + 64 is the
  // "sha256:" prefix plus the hex digits.
  EXPECT_NE(Digest(unset), Digest(empty));
  EXPECT_EQ(Digest(unset).size(), 7u + 64u);
  EXPECT_EQ(Digest(unset).rfind("sha256:", 0), 0u);
}

TEST(ManifestTest, PrintedFormKeepsUnsetListsApart) {
  Manifest m = Decoded(R"({"policy":"p","roots":[],"resolved_digest":"d","surplus":true})");
  // Unlike the digest text, the printed form shows unset nodes as null rather than [], keeps
  // resolved_digest and drops surplus.
  EXPECT_EQ(base::json::ToJson(m, base::json::Escape::Print, base::json::Layout::Compact),
            R"({"policy":"p","roots":[],"nodes":null,"edges":null,"resolved_digest":"d"})");
}

TEST(ManifestTest, NodeContentIsAnObjectOrNull) {
  // Object content keeps 1.50 as written, and both null content and a missing content member leave
  // it null.
  Manifest m = Decoded(R"({"nodes":[{"content":{"id":"a","n":1.50}},{"content":null},{}]})");
  ASSERT_EQ(m.nodes->size(), 3u);
  EXPECT_EQ((*m.nodes)[0].content.find("n")->number_text(), "1.50");
  EXPECT_TRUE((*m.nodes)[1].content.is_null());
  EXPECT_TRUE((*m.nodes)[2].content.is_null());
}

TEST(ManifestTest, MistypedMembersDoNotDecode) {
  // Each text has one member of the wrong type: a number for a string, a string for a list, a bool
  // or content, a fraction for an integer, or an array or number for content.
  const char* cases[] = {
      R"({"policy":1})",
      R"({"roots":"recipe://a@1"})",
      R"({"nodes":[{"ref":1}]})",
      R"({"edges":[{"position":1.5}]})",
      R"({"edges":[{"required":"yes"}]})",
      R"({"nodes":[{"content":"recipe"}]})",
      R"({"nodes":[{"content":[{"id":"a"}]}]})",
      R"({"nodes":[{"content":1}]})",
  };
  for (const char* text : cases) {
    Manifest m;
    EXPECT_FALSE(base::json::Decode(*base::json::Read(text), m)) << text;
  }
}

}  // namespace
}  // namespace tovo::resolver
