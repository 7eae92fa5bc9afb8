/*
 * Tests DocumentationRecords by wrapping array text in a {"docs": ...} object through Records,
 * then checking the fields read, case-insensitive keys, derived and given ids, the encoded form
 * and each failure message with its index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {
namespace {

namespace json = base::json;

base::Result<std::vector<Documentation>> Records(std::string_view docs) {
  auto v = json::Read(R"({"docs":)" + std::string(docs) + "}");
  EXPECT_TRUE(v) << docs;
  return DocumentationRecords(v->as_object());
}

TEST(DocumentationRecords, ReadsRecordsAndDerivesIds) {
  // The second record uses case variants of url, id and checked_at, which still fill those fields;
  // the null vendor stays empty and the unknown extra member is ignored.
  auto r = Records(
      R"([{"url":"https://x.dev/a","package":"pkg","section":"s1","title":"T","extra":[1]},)"
      R"({"URL":"HTTPS://x.dev/b?q=1#f","Id":"given","Checked_At":"2024-05-01","vendor":null}])");
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->size(), 2u);
  // sha256("https://x.dev/a\0pkg\0\0\0s1"), first 12 bytes.
  EXPECT_EQ((*r)[0].id, "doc-e96e54693e4a1fc2ae2f2fa9");
  EXPECT_EQ((*r)[0].title, "T");
  EXPECT_EQ((*r)[1].id, "given");
  // The URL is kept as written, not normalised.
  EXPECT_EQ((*r)[1].url, "HTTPS://x.dev/b?q=1#f");
  EXPECT_EQ((*r)[1].checked_at, "2024-05-01");

  std::string out;
  // Empty members such as title and vendor are left out, following Omit::Empty in kFields.
  json::Writer w(out, json::Escape::Print, json::Layout::Compact);
  json::Encode(w, (*r)[1]);
  EXPECT_EQ(out, R"({"id":"given","url":"HTTPS://x.dev/b?q=1#f","checked_at":"2024-05-01"})");

  auto none = DocumentationRecords(Document{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(DocumentationRecords, DerivedIdsCoverTheIdentifyingMembersOnly) {
  // Differing only in title: the same derived id.
  auto same =
      Records(R"([{"url":"https://x.dev","title":"a"},{"url":"https://x.dev","title":"b"}])");
  // Title is not hashed, so both records derive the same id and the second one is reported.
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text, "/docs/1/id: duplicate source id");
  // A difference in any one hashed member gives distinct ids, so each of these inputs succeeds.
  for (std::string_view member : {"package", "version", "applicable_version", "section"}) {
    std::string docs = R"([{"url":"https://x.dev"},{"url":"https://x.dev","%":"v"}])";
    docs.replace(docs.find('%'), 1, member);
    EXPECT_TRUE(Records(docs)) << member;
  }
  // A given id equal to a derived one collides too.
  auto given = Records(R"([{"url":"https://x.dev/a","package":"pkg","section":"s1"},)"
                       R"({"url":"https://y.dev","id":"doc-e96e54693e4a1fc2ae2f2fa9"}])");
  ASSERT_FALSE(given);
  EXPECT_EQ(given.error().text, "/docs/1/id: duplicate source id");
}

TEST(DocumentationRecords, Failures) {
  struct Case {
    std::string docs, error;
  };
  // The first record in these cases is valid, so every URL failure names index 1.
  const std::string url = "/docs/1/url: expected HTTP(S) URL without credentials";
  // A case-variant key such as Title is type-checked too, and a record without url keeps an empty
  // url, which fails the URL check.
  const std::vector<Case> cases = {
      {R"({"url":"https://x.dev"})", "/docs: invalid records"},
      {R"(["https://x.dev"])", "/docs: invalid records"},
      {R"([{"url":"https://x.dev","version":3}])", "/docs: invalid records"},
      {R"([{"url":"https://x.dev","Title":true}])", "/docs: invalid records"},
      {R"(null)", "/docs: invalid records"},
      {R"([{"url":"https://x.dev"},{"url":"ftp://x.dev/a"}])", url},
      {R"([{"url":"https://x.dev"},{"url":"https://"}])", url},
      {R"([{"url":"https://x.dev"},{"url":"https://user@x.dev"}])", url},
      {R"([{"url":"https://x.dev"},{"url":"https://user:pw@x.dev"}])", url},
      {R"([{"url":"https://x.dev"},{"url":"x.dev/a"}])", url},
      {R"([{"url":"https://x.dev"},{"title":"no url"}])", url},
      {R"([{"url":"https://x.dev","id":"a"},{"url":"https://y.dev","id":"a"}])",
       "/docs/1/id: duplicate source id"},
  };
  for (const auto& c : cases) {
    auto r = Records(c.docs);
    // Success maps to "<ok>", so a case that should fail but passes shows up in the mismatch.
    EXPECT_EQ(r ? "<ok>" : r.error().text, c.error) << c.docs;
  }
}

}  // namespace
}  // namespace tovo::recipe
