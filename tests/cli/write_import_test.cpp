// import through the real binary: the shipped lesson pack against the test
// registry in every mode, the request body, the printed report and refusals.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/record.h"
#include "base/sha256.h"
#include "cli/write_support.h"
#include "registry/imports.h"
#include "tovo/importpack/importpack.h"

namespace write_test {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// TOVO_SOURCE_DIR is a compile-time definition and locates the pack in the source tree.
const std::string kShipped = std::string(TOVO_SOURCE_DIR) + "/packs/lorekeep-lessons";
// Printed to stderr after the report when a committing import gets an incomplete report.
const std::string kIncomplete =
    "import incomplete; inspect per-item outcomes and retry identical inputs";

class ImportTest : public WriteTest {
 protected:
  ImportTest() {
    // Every request is answered by ImportReply, which derives the report from the request, so
    // Printed can recompute what the binary should show.
    registry_.SetHandler([](const RecordedRequest& r) { return testing_support::ImportReply(r); });
  }

  // A copy of the shipped pack with a hidden editor file, an unlisted note and an
  // empty file beside the listed ones.
  std::string PackCopy() {
    std::string dir = dir_.path() + "/pack";
    fs::copy(kShipped, dir, fs::copy_options::recursive);
    // The explicit length keeps the embedded NUL; building the string from the literal alone would
    // stop at it.
    testing_support::WriteFile(dir + "/.manifest.json.swp", std::string("\0\x01swap", 6));
    fs::create_directories(dir + "/notes");
    // The space and "<&>" in the name check that paths are escaped in the request body.
    testing_support::WriteFile(dir + "/notes/todo <&>.txt", "check the breaker window\n");
    // An empty file still has to be uploaded, with empty base64 content.
    testing_support::WriteFile(dir + "/notes/empty", "");
    return dir;
  }

  // Every file under `dir`: relative path -> bytes.
  static std::map<std::string, std::string> Files(const std::string& dir) {
    // A std::map keeps relative paths sorted, which fixes the file order that Body expects. Hidden
    // files are included, and directories are skipped.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      files[fs::relative(e.path(), dir).string()] = testing_support::ReadFile(e.path().string());
    }
    return files;
  }

  // The request body the client should send for the files of `dir`.
  static std::string Body(const std::string& dir, bool commit, bool publish) {
    std::string body = "{\"files\":[";
    bool first = true;
    for (const auto& [path, bytes] : Files(dir)) {
      if (!first) body += ',';
      first = false;
      body += "{\"path\":";
      json::AppendString(body, path, json::Escape::Print);
      body += ",\"content\":\"" + base::Base64(bytes) + "\"}";
    }
    // The manifest hash is the SHA-256 hex of manifest.json's bytes, taken after the files array.
    body += "],\"manifest_hash\":\"" +
            base::Sha256Hex(testing_support::ReadFile(dir + "/manifest.json")) + "\"";
    body += std::string(",\"commit\":") + (commit ? "true" : "false");
    body += std::string(",\"publish\":") + (publish ? "true" : "false") + "}";
    return body;
  }

  // What the client prints for the report the test registry gives for `request`.
  static std::string Printed(const RecordedRequest& request) {
    // The handler is run again on the recorded request to get the same report. The output is
    // decoded into the Report record and encoded again, so what is printed follows the record, not
    // the registry's raw JSON.
    auto reply = testing_support::ImportReply(request);
    auto envelope = json::Read(reply->body);
    tovo::importpack::Report report;
    EXPECT_TRUE(json::Decode(*envelope->find("data"), report));
    return json::ToJson(report, json::Escape::Print, json::Layout::Indent2) + "\n";
  }
};

// With no mode or with "--mode=", the import is a preview: commit and publish are both false.
// Draft commits without publishing, and publish sets both. --json does not change the output,
// options may come before the directory, and --timeout is accepted.
TEST_F(ImportTest, EveryModeUploadsEveryFileAndPrintsTheReport) {
  std::string copy = PackCopy();
  struct Case {
    std::vector<std::string> args;
    std::string dir;
    bool commit, publish;
  } cases[] = {
      {{"import", kShipped}, kShipped, false, false},
      {{"import", copy}, copy, false, false},
      {{"import", copy, "--mode", "preview"}, copy, false, false},
      {{"import", copy, "--mode="}, copy, false, false},
      {{"import", "--mode", "draft", copy}, copy, true, false},
      {{"import", copy, "--mode=publish", "--json"}, copy, true, true},
      {{"import", kShipped, "--mode", "publish", "--timeout", "5s"}, kShipped, true, true},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    registry_.ClearRequests();
    auto r = Tovo(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Each mode sends exactly one POST to /imports, whose body lists every file of the directory.
    ExpectRequests({{"POST", "/imports", Body(c.dir, c.commit, c.publish)}});
    auto got = registry_.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(r.out, Printed(got[0]));
  }
}

// The registry's view of the shipped pack, as printed after a draft import.
TEST_F(ImportTest, TheReportOfTheShippedPack) {
  // A draft is not a dry run. The nine items match the six recipes plus three findings.
  auto r = Tovo({"import", kShipped, "--mode", "draft"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto printed = json::Read(r.out);
  ASSERT_TRUE(printed);
  EXPECT_EQ(*printed->find("profile"), json::Value("reference_import/lorekeep-lessons-v1"));
  EXPECT_EQ(*printed->find("manifest_hash"),
            json::Value(base::Sha256Hex(testing_support::ReadFile(kShipped + "/manifest.json"))));
  EXPECT_EQ(*printed->find("dry_run"), json::Value(false));
  EXPECT_EQ(*printed->find("complete"), json::Value(true));
  EXPECT_EQ(*printed->find("recipe_count"), json::Value::Integer(6));
  EXPECT_EQ(*printed->find("finding_count"), json::Value::Integer(3));
  EXPECT_EQ(*printed->find("artifact_count"), json::Value::Integer(10));
  const auto& items = printed->find("items")->as_array();
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(*items[0].find("ref"), json::Value("recipe://resilience/full-jitter@1"));
  EXPECT_EQ(*items[0].find("status"), json::Value("drafted"));
  EXPECT_EQ(items[0].find("mappings")->as_array().size(), 1u);
  EXPECT_EQ(*items[6].find("kind"), json::Value("finding"));
  EXPECT_EQ(*items[6].find("imported_status"), json::Value("reproduced"));
  // The finding item has no canonical_hash member at all; find gives nullptr rather than an empty
  // string.
  EXPECT_EQ(items[6].find("canonical_hash"), nullptr);
  const auto& closures = printed->find("closures")->as_array();
  ASSERT_EQ(closures.size(), 2u);
  EXPECT_EQ(*closures[0].find("ref"), json::Value("recipe://resilience/circuit-breaker@1"));
  EXPECT_EQ(*closures[0].find("recipe_count"), json::Value::Integer(4));
  EXPECT_EQ(*closures[1].find("recipe_count"), json::Value::Integer(5));
}

// A report the registry marks incomplete: printed from the record (unknown members
// dropped, lists left out as null, empty optional item members left out), then a
// committing import fails; a preview does not.
TEST_F(ImportTest, AnIncompleteReportFailsACommittingImportAfterItIsPrinted) {
  // The handler ignores the request and always returns this incomplete report, with unknown
  // members, empty optional strings and missing lists.
  registry_.SetHandler([](const RecordedRequest&) {
    return std::optional<Reply>(Reply::Data(
        R"({"complete":false,"extra":{"a":1},"profile":"p<1>","recipe_count":2,)"
        R"("items":[{"kind":"recipe","ref":"recipe://a@1","status":"failed","error":"",)"
        R"("canonical_hash":"","target":"","imported_status":"","unknown":true},)"
        R"({"kind":"recipe","ref":"recipe://b@1","status":"failed","mappings":[],)"
        R"("error":"conflict & retry","independently_verified":false}]})"));
  });
  // Keys appear in the record's member order, not sorted. The "extra" and "unknown" members are
  // gone, the empty error, canonical_hash, target and imported_status are left out, missing
  // strings print as "", the missing mappings and closures print as null, and "<", ">" and "&" are
  // escaped.
  const std::string printed =
      "{\n"
      "  \"profile\": \"p\\u003c1\\u003e\",\n"
      "  \"manifest_hash\": \"\",\n"
      "  \"archive_hash\": \"\",\n"
      "  \"source_digest\": \"\",\n"
      "  \"dry_run\": false,\n"
      "  \"publish\": false,\n"
      "  \"complete\": false,\n"
      "  \"recipe_count\": 2,\n"
      "  \"finding_count\": 0,\n"
      "  \"artifact_count\": 0,\n"
      "  \"items\": [\n"
      "    {\n"
      "      \"kind\": \"recipe\",\n"
      "      \"ref\": \"recipe://a@1\",\n"
      "      \"source_hash\": \"\",\n"
      "      \"status\": \"failed\",\n"
      "      \"mappings\": null,\n"
      "      \"independently_verified\": false\n"
      "    },\n"
      "    {\n"
      "      \"kind\": \"recipe\",\n"
      "      \"ref\": \"recipe://b@1\",\n"
      "      \"source_hash\": \"\",\n"
      "      \"status\": \"failed\",\n"
      "      \"mappings\": [],\n"
      "      \"error\": \"conflict \\u0026 retry\",\n"
      "      \"independently_verified\": false\n"
      "    }\n"
      "  ],\n"
      "  \"closures\": null\n"
      "}\n";
  // Draft and publish exit with 1 after printing the report. Preview and an empty mode, which
  // means preview, exit with 0. The report is printed and one request is sent in every case.
  struct Case {
    std::string mode;
    int status;
    std::string err;
  } cases[] = {
      {"draft", 1, kIncomplete + "\n"},
      {"publish", 1, kIncomplete + "\n"},
      {"preview", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    registry_.ClearRequests();
    auto r = Tovo({"import", kShipped, "--mode", c.mode});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, printed);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(registry_.requests().size(), 1u);
  }
}

TEST_F(ImportTest, RegistryErrorsPassThrough) {
  registry_.SetHandler([](const RecordedRequest&) {
    return std::optional<Reply>(Reply::Error(409, "conflict", "import in progress"));
  });
  // The registry's error envelope reaches the user as "code: message" after the single request.
  auto r = Tovo({"import", kShipped, "--mode", "publish"});
  ExpectFailure(r, "conflict: import in progress");
  EXPECT_EQ(registry_.requests().size(), 1u);
}

// Refusals in the order option, arguments, pack, mode; nothing is sent.
TEST_F(ImportTest, RefusedImportsSendNothing) {
  // "import --out x" fails on the option rather than on usage, and an extra argument gives usage
  // even with a valid pack. A missing or symlinked pack is reported before the invalid mode "dry".
  // Mode names are case-sensitive.
  const std::string usage =
      "import requires a pack directory; --mode preview (default), draft, or publish";
  std::string linked = dir_.path() + "/linked";
  // The link points at the shipped pack, but the pack is refused because the link itself is a
  // symlink.
  fs::create_directory_symlink(kShipped, linked);
  // 15 MiB of files pass the pack limits, but not the request limit once encoded.
  std::string large = PackCopy();
  fs::create_directories(large + "/bulk");
  // 15 files of 1 MiB (1 << 20 bytes each) grow to about 20 MiB when base64-encoded, which is over
  // the 16 MiB request limit.
  for (int i = 0; i < 15; ++i) {
    testing_support::WriteFile(large + "/bulk/" + std::to_string(i),
                               std::string(1 << 20, static_cast<char>('a' + i)));
  }
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", kShipped, "--key", "k"}, "unknown option --key"},
      {{"import", "--out", "x"}, "unknown option --out"},
      {{"import"}, usage},
      {{"import", "--mode", "draft"}, usage},
      {{"import", kShipped, kShipped}, usage},
      {{"import", kShipped, "now"}, usage},
      {{"import", kShipped, "--mode", "dry"}, "invalid import mode"},
      {{"import", kShipped, "--mode", "Draft"}, "invalid import mode"},
      {{"import", "missing", "--mode", "dry"}, "lstat missing: no such file or directory"},
      {{"import", linked, "--mode", "dry"}, "pack symlinks are unsupported"},
      {{"import", kShipped + "/manifest.json"}, "manifest.json missing"},
      {{"import", kShipped + "/recipes"}, "manifest.json missing"},
      {{"import", large}, "request exceeds 16 MiB"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    auto r = Tovo(c.args);
    ExpectFailure(r, c.message);
  }
  // Counted once after every case, because no refusal may reach the registry.
  EXPECT_EQ(registry_.requests().size(), 0u);
}

}  // namespace
}  // namespace write_test
