/*
 * Tests the lesson-pack decoder end to end by building a valid pack with the TestPack helper and
 * changing it in one way per case. DecodePack is checked for the fields of the Pack it returns,
 * for edge packs it must accept, and for the exact error text of each fault it must refuse: file
 * paths and sizes, the manifest, recipe and finding items, import order and entry points. The
 * internal helpers MapDocumentation and IsPackPath, and the PackDigest format, are pinned
 * separately. Every case starts from a fresh TestPack, so no change leaks into the next one.
 */
#include "tovo/importprofile/pack.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/lesson_pack.h"
#include "tovo/importprofile/internal.h"

namespace tovo::importprofile {
namespace {

using testing::FindingText;
using testing::TestPack;
using testing::TopRecipe;
namespace json = base::json;

// Returns a reference to the i-th object in one of the manifest's lists, so an edit changes the
// manifest in place. The caller must name a list and an index that exist.
json::Object& ItemOf(json::Object& m, const char* list, std::size_t i) {
  return m[list].as_array()[i].as_object();
}

// Runs DecodePack on the pack, with its own manifest's hash expected.
base::Result<Pack> Decode(const TestPack& p) {
  // The expected hash is the digest of the pack's own manifest. When there is no manifest, a
  // non-empty 64-character value is used instead, so that the manifest check still runs: an empty
  // value would skip it.
  PackFiles files = p.Files();
  std::string expected =
      files.contains("manifest.json") ? Digest(files["manifest.json"]) : std::string(64, 'a');
  return DecodePack(std::move(files), expected);
}

// The mapping note expected for the default top recipe, whose first documentation entry has a
// version and no applicable_version.
const std::string kTopNote =
    "docs/0/version retained as source applicability; no checked_version inferred";

// The unlisted ".notes" file still ends up in artifacts, which must equal the whole input map.
// source_digest is built from the SHA-256 of each recipe file's raw bytes, not from the canonical
// hashes.
TEST(DecodePackTest, ReturnsTheValidatedPack) {
  TestPack p;
  p.extra[".notes"] = "not listed";
  PackFiles files = p.Files();
  // An empty expected hash skips the manifest hash check.
  auto pack = DecodePack(files, Digest(files["manifest.json"]));
  ASSERT_TRUE(pack) << pack.error().text;
  EXPECT_EQ(pack->profile, "reference_import/lorekeep-lessons-v1");
  EXPECT_EQ(pack->manifest_hash, Digest(files["manifest.json"]));
  EXPECT_EQ(pack->source_digest, PackDigest({{"recipe://t/base@1", Digest(p.recipes[0].text)},
                                             {"recipe://t/top@1", Digest(p.recipes[1].text)}}));
  EXPECT_EQ(pack->manifest.pack_id, "lorekeep-lessons");
  EXPECT_EQ(pack->manifest.import_order, p.import_order);
  EXPECT_EQ(pack->artifacts, files);

  // The base recipe has no documentation to map, so it has no notes. Its canonical hash is the
  // same as that of a plain decode of its text.
  ASSERT_EQ(pack->recipes.size(), 2u);
  const Recipe& base = pack->recipes[0];
  EXPECT_EQ(base.source_hash, Digest(p.recipes[0].text));
  EXPECT_EQ(base.raw, p.recipes[0].text);
  EXPECT_EQ(base.mappings, std::vector<std::string>{});
  EXPECT_EQ(base.canonical_hash, recipe::Canonical(*recipe::Decode(p.recipes[0].text))->hash);

  // The documentation entry gains applicable_version and its derived id, and the
  // canonical hash covers both.
  const Recipe& top = pack->recipes[1];
  EXPECT_EQ(top.raw, p.recipes[1].text);
  EXPECT_EQ(top.mappings, std::vector<std::string>{kTopNote});
  // The mapped entry keeps its original version and copies it into applicable_version.
  const json::Object& entry = top.content.at("docs").as_array()[0].as_object();
  EXPECT_EQ(entry.at("version"), json::Value("1.2"));
  EXPECT_EQ(entry.at("applicable_version"), json::Value("1.2"));
  auto plain = recipe::Decode(p.recipes[1].text);
  // The id added to the entry must be the one that DocumentationRecords derives from the mapped
  // content.
  EXPECT_EQ(entry.at("id"), json::Value((*recipe::DocumentationRecords(top.content))[0].id));
  EXPECT_TRUE(entry.at("id").as_string().starts_with("doc-"));
  EXPECT_EQ(top.canonical_hash, recipe::Canonical(top.content)->hash);
  // The fields added by mapping change the canonical hash, so it differs from the hash of the
  // unmapped document.
  EXPECT_NE(top.canonical_hash, recipe::Canonical(*plain)->hash);

  // Decoding a finding only parses its JSON. Every imported finding is flagged as imported and
  // never as independently verified.
  ASSERT_EQ(pack->findings.size(), 1u);
  const Finding& f = pack->findings[0];
  EXPECT_EQ(f.content, *json::Read(p.findings[0].text));
  EXPECT_EQ(f.source_hash, Digest(p.findings[0].text));
  EXPECT_EQ(f.raw, p.findings[0].text);
  EXPECT_TRUE(f.imported);
  EXPECT_FALSE(f.independently_verified);
}

// With an empty expected hash, the pack is accepted whatever its manifest hashes to.
TEST(DecodePackTest, AnEmptyExpectedHashSkipsTheManifestCheck) {
  auto pack = DecodePack(TestPack().Files(), "");
  EXPECT_TRUE(pack) << pack.error().text;
}

// Packs that pass, each unusual in one way.
TEST(DecodePackTest, AcceptsPacksAtTheEdges) {
  // Each case changes a default pack in one way, and DecodePack must still accept the result.
  struct Case {
    std::string name;
    std::function<void(TestPack&)> change;
  } cases[] = {
      {"256 files",
       [](TestPack& p) {
         // The default pack has four files: the manifest, two recipes and one finding. Adding 252
         // gives exactly kMaxFiles, 256, so the file limit is inclusive.
         for (int i = 0; i < 252; ++i) p.extra["x/" + std::to_string(i)] = "";
       }},
      {"16 MiB in all, 1 MiB files",
       [](TestPack& p) {
         // The total size is filled to exactly kMaxPackBytes. Fifteen files of 1 << 20 bytes each
         // equal kMaxFileBytes, so both limits are inclusive. "big/rest" takes the remaining 1 MiB
         // minus what the default files already use.
         p.edit_files = [](PackFiles& f) {
           std::size_t used = 0;
           for (const auto& [path, bytes] : f) used += bytes.size();
           for (int i = 0; i < 15; ++i) f["big/" + std::to_string(i)] = std::string(1 << 20, 'x');
           f["big/rest"] = std::string(kMaxPackBytes - used - 15 * (1 << 20), 'y');
         };
       }},
      {"no recipes or findings",
       [](TestPack& p) {
         // With every list cleared, recipes_digest must be the digest of "[]", the same value
         // PackDigest gives for no entries.
         p.recipes.clear();
         p.findings.clear();
         p.import_order.clear();
         p.entrypoints.clear();
         p.edit_manifest = [](json::Object& m) {
           EXPECT_EQ(m["recipes_digest"], json::Value("sha256:" + Digest("[]")));
         };
       }},
      {"applicable_version equal to version",
       [](TestPack& p) {
         p.recipes[1].text = TopRecipe(
             "docs:\n  - url: https://docs.example/a\n    version: '1.2'\n"
             "    applicable_version: '1.2'\n");
         // The entry point's closure is declared as top alone, to match recipe text built from
         // this tail.
         p.entrypoints[0].closure = {"recipe://t/top@1"};
       }},
      {"version null, applicable_version set",
       [](TestPack& p) {
         // A null version alongside any applicable_version is accepted. A null applicable_version
         // is refused further down.
         p.recipes[1].text = TopRecipe(
             "docs:\n  - url: https://docs.example/a\n    version: null\n"
             "    applicable_version: other\n");
         p.entrypoints[0].closure = {"recipe://t/top@1"};
       }},
      {"entry points sharing a dependency, resolved order ignored",
       [](TestPack& p) {
         // The side recipe makes a reference to base that is not required. Both entry points then
         // share base in their closures.
         p.recipes.push_back({"recipes/side.json", "recipe://t/side@1",
                              R"({"id":"t/side","version":1,"kind":"idiom","intent":"Side",)"
                              R"("references":[{"ref":"recipe://t/base@1","required":false}]})"});
         p.import_order.push_back("recipe://t/side@1");
         p.entrypoints.push_back({"recipe://t/side@1", {"recipe://t/side@1", "recipe://t/base@1"}});
         p.edit_manifest = [](json::Object& m) {
           // resolved_order is given a value outside the pack on one entry point and is removed
           // from the other, and the pack still passes.
           ItemOf(m, "entrypoints", 0)["resolved_order"] = json::Array{"x"};
           ItemOf(m, "entrypoints", 1).erase("resolved_order");
         };
       }},
      {"unknown manifest members, repeated keys keep the last",
       [](TestPack& p) {
         // The real members follow the prepended ones, so the real pack_id is the one kept. The
         // unknown "extra" member is ignored.
         p.edit_files = [](PackFiles& f) {
           std::string& m = f["manifest.json"];
           m = "{\"pack_id\":\"x\",\"extra\":[1]," + m.substr(1);
         };
       }},
      {"finding followed by other text",
       [](TestPack& p) { p.findings[0].text = FindingText() + " trailing {"; }},
      {"finding with every observation supplied",
       [](TestPack& p) {
         // Only null or absent values count as missing. A numeric recorded_by, a false
         // recorded_at, an empty-string observation and an observation of 0 all pass. The note
         // entry and the bare number in evidence do not need an observation.
         p.findings[0].text =
             R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":1,"recorded_at":false,)"
             R"("status":"reproduced","evidence":[{"type":"note"},7,)"
             R"({"type":"isolated_expression_probe","observed":""},)"
             R"({"type":"command_result","observed":0}]})";
       }},
      {"unverified finding without evidence",
       [](TestPack& p) {
         // A finding with status "unverified" needs no evidence.
         p.findings[0].text =
             R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":"a","recorded_at":"b",)"
             R"("status":"unverified"})";
       }},
  };
  // Each case starts from its own fresh pack.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPack p;
    c.change(p);
    auto pack = Decode(p);
    EXPECT_TRUE(pack) << pack.error().text;
  }
}

// Each pack is valid but for one fault, and fails with that fault's message.
TEST(DecodePackTest, RefusesEachFaultWithItsMessage) {
  const std::string base_ref = "recipe://t/base@1";
  const std::string top_ref = "recipe://t/top@1";
  const std::string no_kind = "id: t/top\nversion: 1\nintent: Top\n";
  // The schema message is taken from recipe::Decode itself, so the expected text follows whatever
  // the decoder reports.
  const std::string schema_error = recipe::Decode(no_kind).error().text;
  ASSERT_TRUE(schema_error.starts_with("jsonschema: ")) << schema_error;
  // Most documentation cases use this helper. It replaces the top recipe with one built from the
  // given tail and narrows the closure to top, so that the documentation fault is the only fault
  // in the pack.
  auto top_with = [](std::string tail) {
    return [tail](TestPack& p) {
      p.recipes[1].text = TopRecipe(tail);
      p.entrypoints[0].closure = {"recipe://t/top@1"};
    };
  };
  auto manifest = [](std::function<void(json::Object&)> edit) {
    return [edit](TestPack& p) { p.edit_manifest = edit; };
  };
  auto finding = [](std::string text) {
    return [text](TestPack& p) { p.findings[0].text = text; };
  };
  auto files = [](std::function<void(PackFiles&)> edit) {
    return [edit](TestPack& p) { p.edit_files = edit; };
  };
  const std::string attributed =
      R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":"qa","recorded_at":"t",)";

  struct Case {
    std::string name;
    std::function<void(TestPack&)> change;
    std::string message;
    // When set, this value replaces the expected manifest hash.
    std::optional<std::string> expected_hash = std::nullopt;  // default: the manifest's own
  } cases[] = {
      // Pack files.
      {"empty element", [](TestPack& p) { p.extra["a//b"] = ""; },
       "invalid pack artifact path/size: a//b"},
      {"parent element", [](TestPack& p) { p.extra["../x"] = ""; },
       "invalid pack artifact path/size: ../x"},
      {"dot element", [](TestPack& p) { p.extra["a/./x"] = ""; },
       "invalid pack artifact path/size: a/./x"},
      {"leading slash", [](TestPack& p) { p.extra["/x"] = ""; },
       "invalid pack artifact path/size: /x"},
      {"trailing slash", [](TestPack& p) { p.extra["x/"] = ""; },
       "invalid pack artifact path/size: x/"},
      {"empty path", [](TestPack& p) { p.extra[""] = ""; }, "invalid pack artifact path/size: "},
      {"backslash", [](TestPack& p) { p.extra["a\\b"] = ""; },
       "invalid pack artifact path/size: a\\b"},
      {"not UTF-8", [](TestPack& p) { p.extra["a\xff"] = ""; },
       "invalid pack artifact path/size: a\xff"},
      {"file over 1 MiB", [](TestPack& p) { p.extra["big"] = std::string(kMaxFileBytes + 1, 'x'); },
       "invalid pack artifact path/size: big"},
      {"257 files",
       [](TestPack& p) {
         // Adding 253 files gives 257, one over kMaxFiles. This is reported as a pack-wide limit,
         // not as a bad path or size.
         for (int i = 0; i < 253; ++i) p.extra["x/" + std::to_string(i)] = "";
       },
       "pack exceeds limits"},
      {"over 16 MiB in all", files([](PackFiles& f) {
         // Sixteen extra files of 1 MiB each push the total past kMaxPackBytes, even though no
         // single file is over its limit.
         for (int i = 0; i < 16; ++i) f["big/" + std::to_string(i)] = std::string(1 << 20, 'x');
       }),
       "pack exceeds limits"},
      // The manifest.
      {"no manifest", files([](PackFiles& f) { f.erase("manifest.json"); }),
       "manifest.json missing"},
      {"other manifest hash", [](TestPack&) {}, "manifest source hash mismatch",
       std::string(64, '0')},
      {"manifest not JSON", files([](PackFiles& f) { f["manifest.json"] = "{"; }),
       "manifest.json: invalid JSON"},
      {"manifest with trailing text", files([](PackFiles& f) { f["manifest.json"] += "{}"; }),
       "manifest.json: invalid JSON"},
      {"manifest an array", files([](PackFiles& f) { f["manifest.json"] = "[]"; }),
       "manifest.json: invalid manifest"},
      {"version as text", manifest([](json::Object& m) { m["version"] = "1"; }),
       "manifest.json: invalid manifest"},
      {"version with a fraction",
       manifest([](json::Object& m) { m["version"] = json::Number{"1.0"}; }),
       "manifest.json: invalid manifest"},
      {"item file a number",
       manifest([](json::Object& m) { ItemOf(m, "recipes", 0)["file"] = json::Value::Integer(1); }),
       "manifest.json: invalid manifest"},
      {"finding item id a number",
       manifest([](json::Object& m) { ItemOf(m, "findings", 0)["id"] = json::Value::Integer(1); }),
       "manifest.json: invalid manifest"},
      {"other pack id", manifest([](json::Object& m) { m["pack_id"] = "lorekeep-lesson"; }),
       "unsupported import profile"},
      {"version 2", manifest([](json::Object& m) { m["version"] = json::Value::Integer(2); }),
       "unsupported import profile"},
      {"recipe count",
       manifest([](json::Object& m) { m["recipe_count"] = json::Value::Integer(3); }),
       "manifest counts mismatch"},
      {"finding count",
       manifest([](json::Object& m) { m["finding_count"] = json::Value::Integer(0); }),
       "manifest counts mismatch"},
      // Recipe items.
      {"two items for one file", manifest([](json::Object& m) {
         // The copied item is added and recipe_count is raised to 3, so the counts still agree and
         // the repeated path is the only fault.
         m["recipes"].as_array().push_back(m["recipes"].as_array()[0]);
         m["recipe_count"] = json::Value::Integer(3);
       }),
       "duplicate or escaping item path: recipes/base.json"},
      {"escaping item path",
       manifest([](json::Object& m) { ItemOf(m, "recipes", 0)["file"] = "../x"; }),
       "duplicate or escaping item path: ../x"},
      {"item path with an empty element",
       manifest([](json::Object& m) { ItemOf(m, "recipes", 1)["file"] = "a//b"; }),
       "duplicate or escaping item path: a//b"},
      {"upper-case hash",
       [](TestPack& p) {
         // The hash comparison is exact, so an upper-case copy of the correct digest does not
         // match.
         std::string hash = Digest(p.recipes[0].text);
         for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p.edit_manifest = [hash](json::Object& m) { ItemOf(m, "recipes", 0)["sha256"] = hash; };
       },
       "recipes/base.json: source hash mismatch or missing file"},
      {"missing file", files([](PackFiles& f) { f.erase("recipes/base.json"); }),
       "recipes/base.json: source hash mismatch or missing file"},
      {"changed file", files([](PackFiles& f) { f["recipes/top.yaml"] += "\n"; }),
       "recipes/top.yaml: source hash mismatch or missing file"},
      {"recipe that does not decode",
       [no_kind](TestPack& p) {
         // A recipe that fails schema decoding is reported under its file path with " mapping: "
         // before the decoder's message.
         p.recipes[1].text = no_kind;
         p.entrypoints[0].closure = {"recipe://t/top@1"};
       },
       "recipes/top.yaml mapping: " + schema_error},
      {"reference with a padded version",
       [](TestPack& p) { p.recipes[0].key = "recipe://t/base@01"; },
       "recipe identity mismatch or duplicate: recipe://t/base@01"},
      {"second item for one recipe",
       [](TestPack& p) {
         // A second manifest item under another path that gives the same reference as base is
         // refused as a duplicate.
         p.recipes.push_back({"copy.json", "recipe://t/base@1", p.recipes[0].text});
       },
       "recipe identity mismatch or duplicate: recipe://t/base@1"},
      {"other version applicable",
       top_with("docs:\n  - url: https://d.example/a\n    version: '1.2'\n"
                "    applicable_version: '1.3'\n"),
       "docs/0: ambiguous version mapping"},
      {"numeric applicable version",
       top_with("docs:\n  - url: https://d.example/a\n  - url: https://d.example/b\n"
                "    version: '1.2'\n    applicable_version: 1.2\n"),
       "docs/1: ambiguous version mapping"},
      {"null applicable version",
       top_with("docs:\n  - url: https://d.example/a\n    version: '1.2'\n"
                "    applicable_version: null\n"),
       "docs/0: ambiguous version mapping"},
      {"numeric version", top_with("docs:\n  - url: https://d.example/a\n    version: 1.2\n"),
       "/docs: invalid records"},
      {"documentation URL not on the web", top_with("docs:\n  - url: ftp://d.example/a\n"),
       "/docs/0/url: expected HTTP(S) URL without credentials"},
      {"documentation ids repeated",
       top_with("docs:\n  - {url: 'https://d.example/a', id: d}\n"
                "  - {url: 'https://d.example/b', id: d}\n"),
       "/docs/1/id: duplicate source id"},
      {"recipes digest",
       manifest([](json::Object& m) { m["recipes_digest"] = "sha256:" + std::string(64, '0'); }),
       "pack recipe digest mismatch"},
      // Import order.
      {"import order one short", [](TestPack& p) { p.import_order.pop_back(); },
       "incomplete import order"},
      {"import order with a repeat",
       [](TestPack& p) {
         // The order has the right length but a repeat, which is refused as invalid rather than
         // incomplete.
         p.import_order = {"recipe://t/base@1", "recipe://t/base@1"};
       },
       "invalid import order"},
      {"import order outside the pack",
       [](TestPack& p) { p.import_order[1] = "recipe://t/other@1"; }, "invalid import order"},
      {"floating reference", top_with("references: [recipe://t/base@latest]\n"),
       "/references/0: reference: published references require an integer pin"},
      {"dependency placed later",
       [](TestPack& p) {
         // top depends on base, so placing top first fails at top.
         p.import_order = {"recipe://t/top@1", "recipe://t/base@1"};
       },
       "missing dependency, cycle, or invalid order at recipe://t/top@1"},
      {"self reference", top_with("references: [recipe://t/base@1, recipe://t/top@1]\n"),
       "missing dependency, cycle, or invalid order at recipe://t/top@1"},
      {"reference outside the pack", top_with("references: [recipe://t/else@1]\n"),
       "missing dependency, cycle, or invalid order at recipe://t/top@1"},
      {"cycle",
       [](TestPack& p) {
         // Once base refers to top, the two form a cycle. It is reported at base, the first entry
         // in the import order.
         p.recipes[0].text =
             R"({"id":"t/base","version":1,"kind":"idiom","intent":"B","references":["recipe://t/top@1"]})";
       },
       "missing dependency, cycle, or invalid order at recipe://t/base@1"},
      // Entry points.
      {"entry point outside the pack",
       [](TestPack& p) {
         // An entry point whose reference is not one of the pack's recipes is refused.
         p.entrypoints.push_back({"recipe://t/none@1", {}});
       },
       "unknown entrypoint"},
      {"closure count", manifest([](json::Object& m) {
         // A closure count of 1 does not match the two recipes in top's closure.
         ItemOf(m, "entrypoints", 0)["recipe_count"] = json::Value::Integer(1);
       }),
       "entrypoint closure/digest mismatch"},
      {"closure digest over canonical hashes",
       [](TestPack& p) {
         // A digest built over canonical hashes is refused.
         std::string digest = PackDigest(
             {{"recipe://t/base@1", recipe::Canonical(*recipe::Decode(p.recipes[0].text))->hash},
              {"recipe://t/top@1", recipe::Canonical(*recipe::Decode(p.recipes[1].text))->hash}});
         p.edit_manifest = [digest](json::Object& m) {
           ItemOf(m, "entrypoints", 0)["resolved_digest"] = digest;
         };
       },
       "entrypoint closure/digest mismatch"},
      {"second entry point misdeclared",
       [](TestPack& p) {
         // base depends on nothing, so a declared closure of top alone does not match it.
         p.entrypoints.push_back({"recipe://t/base@1", {"recipe://t/top@1"}});
       },
       "entrypoint closure/digest mismatch"},
      // Findings.
      {"finding names a recipe file",
       manifest([](json::Object& m) { ItemOf(m, "findings", 0)["file"] = "recipes/top.yaml"; }),
       "duplicate or escaping item path: recipes/top.yaml"},
      {"finding file changed", files([](PackFiles& f) { f["findings/f.json"] = "{}"; }),
       "findings/f.json: source hash mismatch or missing file"},
      {"finding not JSON", finding("{\"id\":"), "findings/f.json: invalid finding JSON"},
      {"finding a list", finding("[]"), "findings/f.json: finding must be a JSON object"},
      {"finding null", finding("null"), "finding identity mismatch"},
      {"finding id a number", finding(R"({"id":7})"), "finding identity mismatch"},
      {"finding id other", finding(R"({"id":"f-2"})"), "finding identity mismatch"},
      {"finding id repeated",
       [](TestPack& p) {
         // A second finding in another file with the same id f-1 is refused.
         p.findings.push_back({"findings/g.json", "f-1", FindingText(" ")});
       },
       "finding identity mismatch"},
      {"finding target without scheme", finding(R"({"id":"f-1","recipe":"t/top@1"})"),
       "unknown finding target"},
      {"finding target missing", finding(R"({"id":"f-1"})"), "unknown finding target"},
      {"recorded_by null",
       finding(R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":null,"recorded_at":"t"})"),
       "finding attribution missing"},
      {"recorded_at missing",
       finding(R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":"qa"})"),
       "finding attribution missing"},
      {"status capitalised", finding(attributed + R"("status":"Reproduced"})"),
       "unsupported imported finding status"},
      {"status missing", finding(attributed + "\"x\":1}"), "unsupported imported finding status"},
      {"reproduced without evidence", finding(attributed + R"("status":"reproduced"})"),
       "imported reproduction lacks supplied observation"},
      {"reproduced with empty evidence",
       finding(attributed + R"("status":"reproduced","evidence":[]})"),
       "imported reproduction lacks supplied observation"},
      {"reproduced on a note",
       finding(attributed + R"("status":"reproduced","evidence":[{"type":"note","observed":1}]})"),
       "imported reproduction lacks supplied observation"},
      {"observation null",
       finding(attributed +
               R"("status":"reproduced","evidence":[{"type":"command_result","observed":null}]})"),
       "imported reproduction lacks supplied observation"},
      {"one observation of two missing",
       finding(attributed +
               R"("status":"reproduced","evidence":[{"type":"command_result","observed":1},)"
               R"({"type":"isolated_expression_probe"}]})"),
       "imported reproduction lacks supplied observation"},
  };
  // The expected hash is the case's own value when one is given, else the manifest's digest, else
  // the 64-character value when no manifest exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPack p;
    c.change(p);
    PackFiles files = p.Files();
    std::string expected = c.expected_hash                   ? *c.expected_hash
                           : files.contains("manifest.json") ? Digest(files["manifest.json"])
                                                             : std::string(64, 'a');
    auto pack = DecodePack(std::move(files), expected);
    ASSERT_FALSE(pack);
    EXPECT_EQ(pack.error().text, c.message);
  }
}

// Every recipe document that passes decoding has object entries in `docs`; the
// mapping still refuses any other entry.
TEST(MapDocumentationTest, RefusesAnEntryThatIsNoObject) {
  // The document is built by hand because every decoded recipe already has object entries in docs.
  // The error names the index of the first entry that is not an object.
  recipe::Document doc;
  doc["docs"] = json::Array{json::Object{{"url", "https://d.example/a"}}, "https://d.example/b"};
  std::vector<std::string> notes;
  auto st = internal::MapDocumentation(doc, notes);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "docs/1: object required");
}

// IsPackPath accepts "." as a whole path and names that only contain dots, such as "a/..b". It
// also accepts "a\\b", which DecodePack still refuses as a pack file, so that refusal comes from
// another check. A lone "\xc3" is refused.
TEST(PackPathTest, AcceptsOnlyPlainRelativePaths) {
  for (const char* path : {".", "a", "a/b", ".notes", "a/..b", "a/b.", "a\\b"}) {
    EXPECT_TRUE(internal::IsPackPath(path)) << path;
  }
  for (const char* path : {"", "/", "/a", "a/", "a//b", "./a", "a/.", "..", "a/../b", "\xc3"}) {
    EXPECT_FALSE(internal::IsPackPath(path)) << path;
  }
}

// The digest list is compact JSON with no spaces, so the single entry comes to exactly 100 bytes:
// 33 before the hash, 64 hash digits and 3 after.
TEST(PackDigestTest, HashesTheCompactListInReferenceOrder) {
  EXPECT_EQ(PackDigest({}), "sha256:" + Digest("[]"));
  std::string one = R"([{"ref":"recipe://a@1","sha256":")" + std::string(64, '0') + "\"}]";
  EXPECT_EQ(one.size(), 100u);
  EXPECT_EQ(PackDigest({{"recipe://a@1", std::string(64, '0')}}), "sha256:" + Digest(one));
  std::string two = R"([{"ref":"recipe://a@1","sha256":"x"},{"ref":"recipe://b@1","sha256":"y"}])";
  // The entries are given out of order, but the output lists them in ascending reference order.
  EXPECT_EQ(PackDigest({{"recipe://b@1", "y"}, {"recipe://a@1", "x"}}), "sha256:" + Digest(two));
  EXPECT_EQ(PackDigest({{"<&>", "x"}}),
            "sha256:" + Digest(R"([{"ref":"\u003c\u0026\u003e","sha256":"x"}])"));
  // Digest is checked against the standard SHA-256 of empty input, which pins the output to 64
  // lowercase hexadecimal digits.
  EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tovo::importprofile
