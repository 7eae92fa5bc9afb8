/*
 * Checks Parse part by part against a table, then the inputs it must refuse and that it reads no
 * further than the given length, then the decoding rules of Unescape and QueryValue.
 */
#include "base/uri.h"

#include <gtest/gtest.h>

namespace base::uri {
namespace {

// One expected result per input. A null pointer for userinfo, port, query or fragment means the
// part must be absent, which is checked separately from its text being empty.
struct ParseCase {
  const char* text;
  const char* scheme;
  const char* userinfo;  // nullptr: absent
  const char* host;
  const char* port;  // nullptr: absent
  const char* path;
  const char* query;     // nullptr: absent
  const char* fragment;  // nullptr: absent
  const char* host_port;
};

TEST(UriParse, Parts) {
  const ParseCase cases[] = {
      {"http://127.0.0.1:8080/", "http", nullptr, "127.0.0.1", "8080", "/", nullptr, nullptr,
       "127.0.0.1:8080"},
      {"HTTP://Example.com", "http", nullptr, "Example.com", nullptr, "", nullptr, nullptr,
       "Example.com"},
      {"https://u@h", "https", "u", "h", nullptr, "", nullptr, nullptr, "h"},
      {"https://@h", "https", "", "h", nullptr, "", nullptr, nullptr, "h"},
      {"http://h/path", "http", nullptr, "h", nullptr, "/path", nullptr, nullptr, "h"},
      {"http://h?q", "http", nullptr, "h", nullptr, "", "q", nullptr, "h"},
      {"http://h?", "http", nullptr, "h", nullptr, "", "", nullptr, "h"},
      {"http://h#f", "http", nullptr, "h", nullptr, "", nullptr, "f", "h"},
      {"http://h#", "http", nullptr, "h", nullptr, "", nullptr, "", "h"},
      {"http://", "http", nullptr, "", nullptr, "", nullptr, nullptr, ""},
      {"http://h:", "http", nullptr, "h", "", "", nullptr, nullptr, "h:"},
      {"http://[::1]:8080/x", "http", nullptr, "::1", "8080", "/x", nullptr, nullptr, "[::1]:8080"},
      {"http://[v1.x]/", "http", nullptr, "v1.x", nullptr, "/", nullptr, nullptr, "[v1.x]"},
      {"http://h//a/", "http", nullptr, "h", nullptr, "//a/", nullptr, nullptr, "h"},
      {"https://h/r/abc%2Fdef", "https", nullptr, "h", nullptr, "/r/abc%2Fdef", nullptr, nullptr,
       "h"},
      {"https://h/ui/recipe?ref=a%40b", "https", nullptr, "h", nullptr, "/ui/recipe", "ref=a%40b",
       nullptr, "h"},
      {"postgres://u:p@db:5432/x?sslmode=disable", "postgres", "u:p", "db", "5432", "/x",
       "sslmode=disable", nullptr, "db:5432"},
      {"PostgreSQL://db", "postgresql", nullptr, "db", nullptr, "", nullptr, nullptr, "db"},
      {"file:///x", "file", nullptr, "", nullptr, "/x", nullptr, nullptr, ""},
      {"file:/x/y", "file", nullptr, "", nullptr, "/x/y", nullptr, nullptr, ""},
      {"mailto:a@b", "mailto", nullptr, "", nullptr, "a@b", nullptr, nullptr, ""},
      {"x:", "x", nullptr, "", nullptr, "", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = Parse(c.text);
    // ASSERT_TRUE returns from the whole test when a case does not parse, so the parts of an empty
    // optional are never read; SCOPED_TRACE names the input on every failure.
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->has_userinfo, c.userinfo != nullptr);
    EXPECT_EQ(u->userinfo, c.userinfo ? c.userinfo : "");
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->has_port, c.port != nullptr);
    EXPECT_EQ(u->port, c.port ? c.port : "");
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->has_query, c.query != nullptr);
    EXPECT_EQ(u->query, c.query ? c.query : "");
    EXPECT_EQ(u->has_fragment, c.fragment != nullptr);
    EXPECT_EQ(u->fragment, c.fragment ? c.fragment : "");
    EXPECT_EQ(u->HostPort(), c.host_port);
  }
}

TEST(UriParse, Refuses) {
  const char* cases[] = {
      "",                   // empty
      "//h/x",              // no scheme
      "/a",                 // relative path
      "1http://h",          // a scheme begins with a letter
      "http://a b",         // blank
      "http://h/\xC3\xBC",  // raw non-ASCII
      "http://[::1",        // unbalanced bracket
      "http://[::1]x",      // text after the bracket
      "http://h:80x",       // port not digits
      "http://h/%zz",       // bad escape
      "http://h/%4",
  };
  for (const char* c : cases) EXPECT_FALSE(Parse(c).has_value()) << c;
}

TEST(UriParse, StopsAtTheGivenLength) {
  std::string_view text("http://h/a\0junk", 15);
  EXPECT_FALSE(Parse(text).has_value());
  auto u = Parse(text.substr(0, 10));
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->path, "/a");
}

TEST(UriUnescape, Table) {
  // Malformed or truncated escapes pass through unchanged, and in "%%41" only the valid "%41" is
  // decoded. A "+" is not turned into a blank here.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc%2Fdef", "abc/def"},
      {"a%40b", "a@b"},
      {"a+b", "a+b"},
      {"%e2%82%AC", "\xE2\x82\xAC"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Unescape(in), want) << in;
  // An escaped NUL decodes to a real zero byte inside the string, so the expected value is built
  // with an explicit length.
  EXPECT_EQ(Unescape("a%00b"), std::string("a\0b", 3));
}

TEST(UriQueryValue, Table) {
  struct Case {
    const char* query;
    const char* key;
    const char* want;  // nullptr: absent
  };
  // The first of two "ref" parameters wins, and the key is itself percent-decoded ("r%65f"). A
  // bare key or "ref=" gives an empty value. The key must match whole, not as a prefix and not as
  // a value.
  const Case cases[] = {
      {"ref=a%40b", "ref", "a@b"}, {"x=1&ref=r%2Fs&ref=second", "ref", "r/s"},
      {"ref=a+b", "ref", "a b"},   {"r%65f=v", "ref", "v"},
      {"ref", "ref", ""},          {"ref=", "ref", ""},
      {"&&ref=v&", "ref", "v"},    {"reference=v", "ref", nullptr},
      {"x=ref", "ref", nullptr},   {"", "ref", nullptr},
      {"a=1=2", "a", "1=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.key);
    auto v = QueryValue(c.query, c.key);
    // Presence is asserted first, so the value is dereferenced only when both sides expect one.
    ASSERT_EQ(v.has_value(), c.want != nullptr);
    if (c.want) {
      EXPECT_EQ(*v, c.want);
    }
  }
}

}  // namespace
}  // namespace base::uri
