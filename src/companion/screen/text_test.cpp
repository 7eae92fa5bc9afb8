#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/screen/screen.h"

namespace companion::screen {
namespace {

const std::string kM1 = "private identifier or invalid text; generalize locally before sharing";
const std::string kM2 = "possible private path, identity or credential; revise locally";
const std::string kM3 = "URLs are permitted only in documentation records";

core::App MakeApp(std::vector<std::string> terms) {
  core::App app;
  app.config.private_terms = std::move(terms);
  app.config.documentation_hosts = {"docs.example.org"};
  return app;
}

// A mixed-case term, one with a leading space, and a Greek one whose last letter
// lower-cases to the final sigma.
const core::App kApp = MakeApp({"AcmeCorp", " zed", "ΟΔΟΣ"});

struct Case {
  std::string text;
  std::string message;  // empty: the text passes
};

void Expect(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    base::Status got = Text(kApp, c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(got) << "refused: " << c.text << ": " << got.error().text;
    } else {
      ASSERT_FALSE(got) << "passed: " << c.text;
      EXPECT_EQ(got.error().text, c.message) << c.text;
    }
  }
}

TEST(Text, Length) {
  Expect({
      {"", ""},
      {std::string(16384, 'a'), ""},
      {std::string(16384, 'a') + "b", kM1},
      {std::string(16383, 'a') + "\t\n", kM1},
      // Counted in bytes before lower-casing: 8,192 two-byte letters pass.
      {[] {
         std::string s;
         for (int i = 0; i < 8192; ++i) s += "\xc3\x89";  // É
         return s;
       }(),
       ""},
  });
}

TEST(Text, ControlCharacters) {
  std::vector<Case> cases = {
      {"a\tb\nc", ""},
      {"a\rb", kM1},
      {"a\x7f", kM1},
      {"a\xc2\x85", kM1},  // U+0085, next line
      {"\xc2\x80", kM1},   // U+0080, first C1 control
      {"\xc2\x9f", kM1},   // U+009F, last C1 control
      {"no\xc2\xa0"
       "break",
       ""},                      // U+00A0 is allowed
      {"\xe2\x80\xa8 sep", ""},  // U+2028 too: only C0, DEL and C1 are controls
      {std::string("a\0b", 3), kM1},
      {"\xff", kM1},          // not UTF-8
      {"\xc3", kM1},          // a sequence cut short
      {"\xed\xa0\x80", kM1},  // an encoded surrogate
  };
  for (char c = 0; c < 0x20; ++c) {
    if (c == '\t' || c == '\n') continue;
    cases.push_back({std::string("x") + c + "y", kM1});
  }
  Expect(cases);
}

TEST(Text, PrivateTerms) {
  Expect({
      {"ACMECORP ships", kM1},
      {"acmecorp ships", kM1},
      {"the superacmecorporation", kM1},
      {"Acme Corp", ""},
      // A term with a leading space needs the space before the word.
      {"zed is here", ""},
      {"hello zed", kM1},
      {"hello ZED", kM1},
      // Full Unicode lower-casing: the final sigma at a word's end matches the
      // term's final sigma; a sigma inside a longer word is the medial form.
      {"η οδος εδω", kM1},
      {"Η ΟΔΟΣ ΕΔΩ", kM1},
      {"ΟΔΟΣΑ", ""},
  });
}

TEST(Text, Patterns) {
  Expect({
      {"see /Users/me/notes", kM2},
      {"see /home/me", kM2},
      {"C:\\Windows", kM2},
      {"c:\\windows", kM2},
      {"D:\\Data and E:\\x", ""},
      {"open FILE://x", kM2},
      {"LocalHost:8080", kM2},
      {"bind 127.0.0.1", kM2},
      {"-----BEGIN CERTIFICATE-----", kM2},
      {"-----BEGIN", kM2},
      {"-----BEGI", ""},
      {"key SK-123", kM2},
      {"a task-runner", kM2},  // plain substrings: a word that merely holds a prefix
      {"token ghp_x", kM2},
      {"Authorization: Bearer x", kM2},
      {"bearer", ""},
      {"PASSWORD=x", kM2},
      {"api_key=x", kM2},
      {"access_token=x", kM2},
      {"mail me@example.org", kM2},
      {"@", kM2},
      {"a plain sentence, with punctuation: 1/2 & c:/x.", ""},
  });
}

TEST(Text, UrlMarker) {
  Expect({
      {"read https://docs.example.org/x", kM3},
      {"://", kM3},
      {"a:/b", ""},
  });
}

// The first failing step decides when two findings meet.
TEST(Text, Order) {
  Expect({
      {std::string(16380, 'a') + "@ acmecorp https://x", kM1},  // too long
      {"acmecorp\r", kM1},
      {"acmecorp at me@example.org", kM1},  // a term before a pattern
      {"file:///etc/x", kM2},               // a pattern before the URL marker
      {"https://me@example.org", kM2},
      {"see http://example.org", kM3},
  });
}

TEST(Text, MessagesNameNothing) {
  for (const char* text : {"acmecorp", "/home/acmecorp", "https://acmecorp"}) {
    base::Status got = Text(kApp, text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text.find("acme"), std::string::npos);
  }
}

TEST(HasPrivateTerm, DecodedUrl) {
  struct UrlCase {
    std::string url;
    bool found;
  };
  const UrlCase cases[] = {
      {"https://docs.example.org/ACMECORP/guide", true},
      {"https://docs.example.org/%41cmeCorp", true},
      {"https://docs.example.org/x#zed", false},
      {"https://docs.example.org/x# zed", true},
      {"https://docs.example.org/me@x/token=y", false},
      {"https://docs.example.org/guide", false},
  };
  for (const UrlCase& c : cases) {
    base::Result<std::string> decoded = PercentDecode(c.url);
    ASSERT_TRUE(decoded) << c.url;
    EXPECT_EQ(HasPrivateTerm(kApp, *decoded), c.found) << c.url;
  }
  // Decoded zero bytes and control characters stay and do not hide a term.
  EXPECT_TRUE(HasPrivateTerm(kApp, std::string("\0\racmecorp", 10)));
}

TEST(Screener, SameAnswersAsText) {
  const Screener screener(kApp.config.private_terms);
  for (const char* text : {"", "fine text", "AcmeCorp", "/home/x", "https://x", "a\rb"}) {
    base::Status one = Text(kApp, text);
    base::Status many = screener.Text(text);
    ASSERT_EQ(one.has_value(), many.has_value()) << text;
    if (!one) {
      EXPECT_EQ(one.error().text, many.error().text);
    }
  }
}

}  // namespace
}  // namespace companion::screen
