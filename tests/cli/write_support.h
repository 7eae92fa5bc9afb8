// A fixture for the write-command tests: the real `tovo` binary run against the
// test registry from a fresh working directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/tokens.h"
#include "registry/registry.h"
#include "support/process.h"

namespace write_test {

using testing_support::ProcessResult;
using testing_support::RecordedRequest;
using testing_support::Reply;

inline const std::string kOwnerToken = "owner-secret";
inline const std::string kMemberToken = std::string(base::kMemberTokenPrefix) + "member-secret";

// One request as the registry should see it.
struct Want {
  std::string method;
  std::string target;  // path and query
  std::string body;
};

class WriteTest : public ::testing::Test {
 protected:
  WriteTest() {
    // Every request is answered with this data unless a test says otherwise.
    registry_.SetHandler([](const RecordedRequest&) {
      return std::optional<Reply>(Reply::Data(R"({"b":"<&>","a":1.50})"));
    });
  }

  // The printed form of the default answer.
  static constexpr const char* kDefaultPrinted =
      "{\n  \"a\": 1.50,\n  \"b\": \"\\u003c\\u0026\\u003e\"\n}\n";

  ProcessResult Tovo(const std::vector<std::string>& args, const std::string& token = kOwnerToken) {
    testing_support::ProcessOptions options;
    options.env["TOVO_URL"] = registry_.origin();
    if (!token.empty()) options.env["TOVO_TOKEN"] = token;
    options.cwd = dir_.path();
    return testing_support::RunProcess(TOVO_BIN, args, options);
  }

  static std::string Fixture(const std::string& name) {
    return std::string(TOVO_SOURCE_DIR) + "/tests/fixtures/write/" + name;
  }

  // Writes a file in the working directory and returns its absolute path.
  std::string Temp(const std::string& name, const std::string& data) {
    std::string path = dir_.path() + "/" + name;
    testing_support::WriteFile(path, data);
    return path;
  }

  void ExpectRequests(const std::vector<Want>& want, const std::string& token = kOwnerToken) {
    auto got = registry_.requests();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("request " + std::to_string(i));
      EXPECT_EQ(got[i].method, want[i].method);
      EXPECT_EQ(got[i].target, want[i].target);
      EXPECT_EQ(got[i].body, want[i].body);
      EXPECT_EQ(got[i].Header("authorization"),
                token.empty() ? std::nullopt : std::optional<std::string>("Bearer " + token));
      bool contribution = got[i].method == "POST" && got[i].target == "/contributions/recipes";
      EXPECT_EQ(got[i].Header("idempotency-key"),
                contribution ? std::optional<std::string>("sha256:" + base::Sha256Hex(got[i].body))
                             : std::nullopt);
    }
  }

  static void ExpectFailure(const ProcessResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message + "\n");
  }

  testing_support::TestRegistry registry_;
  testing_support::TempDir dir_;
};

// The decoded form of fixtures/write/recipe.yaml as the client sends it.
inline const std::string kRecipeBody =
    R"({"extensions":{"ratio":1.50},"id":"net/retry","intent":{"description":)"
    R"("Retry \u003cwith\u003e backoff \u0026 jitter"},"kind":"pattern","schema_version":1,)"
    R"("tags":["retry"],"version":3})";

}  // namespace write_test
