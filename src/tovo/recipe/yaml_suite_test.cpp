// The public YAML test suite's cases, each read as a whole recipe file: every valid
// case gives the suite's value or the refusal recipe decoding makes on purpose, every
// invalid one fails to parse, and the JSON road never disagrees with the YAML road.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tovo/recipe/internal.h"

namespace tovo::recipe {
namespace {

namespace json = base::json;

struct SuiteCase {
  std::string id;
  std::string kind;    // value, error or invalid
  std::string detail;  // the value as JSON, or the message
  std::string title;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<SuiteCase> ReadTable() {
  std::vector<SuiteCase> cases;
  std::istringstream lines(ReadFile(TOVO_TESTDATA_DIR "/yaml-suite/expected.tsv"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      f.push_back(line.substr(from, tab - from));
    }
    f.push_back(line.substr(from));
    if (f.size() != 4) {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    cases.push_back(SuiteCase{f[0], f[1], f[2], f[3]});
  }
  return cases;
}

bool IsParseRefusal(std::string_view e) {
  return e.starts_with("/: invalid YAML/JSON: ") || e == "/: exactly one document is required";
}

TEST(YamlSuite, EveryCaseGivesItsValueOrRefusal) {
  const std::vector<SuiteCase> cases = ReadTable();
  ASSERT_GT(cases.size(), 400u);
  for (const SuiteCase& c : cases) {
    const std::string input = ReadFile(TOVO_TESTDATA_DIR "/yaml-suite/cases/" + c.id + ".yaml");
    for (auto roads : {internal::Roads::Both, internal::Roads::YamlOnly}) {
      auto got = internal::DecodeValue(input, roads);
      const std::string where =
          c.id + " (" + c.title + ")" + (roads == internal::Roads::Both ? "" : ", YAML road");
      if (c.kind == "value") {
        auto expected = json::Read(c.detail);
        ASSERT_TRUE(expected) << c.id;
        if (!got) {
          ADD_FAILURE() << where << " refused: " << got.error().text;
          continue;
        }
        EXPECT_EQ(*got, *expected)
            << where << " gave " << json::Write(*got, json::Escape::Print, json::Layout::Compact);
      } else if (c.kind == "error") {
        EXPECT_EQ(got ? "<value>" : got.error().text, c.detail) << where;
      } else {
        EXPECT_TRUE(!got && IsParseRefusal(got.error().text))
            << where << " accepted: "
            << (got ? json::Write(*got, json::Escape::Print, json::Layout::Compact)
                    : got.error().text);
      }
    }
  }
}

}  // namespace
}  // namespace tovo::recipe
