#include "base/whatwg_url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "base/json.h"
#include "support/url_fields.h"

namespace base::whatwg {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool IsHighSurrogate(std::string_view hex) { return hex >= "D800" && hex <= "DBFF"; }
bool IsLowSurrogate(std::string_view hex) { return hex >= "DC00" && hex <= "DFFF"; }

// The test file holds a few lone surrogates ("\uD800"), which no UTF-8 text can
// carry; a browser turns them into U+FFFD before parsing, and so does this.
std::string ReplaceLoneSurrogates(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
      std::string hex = text.substr(i + 2, 4);
      for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (IsHighSurrogate(hex)) {
        std::string next = i + 12 <= text.size() ? text.substr(i + 6, 6) : "";
        std::string next_hex = next.size() == 6 ? next.substr(2) : "";
        for (auto& ch : next_hex) {
          ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        if (next.starts_with("\\u") && IsLowSurrogate(next_hex)) {
          out += text.substr(i, 12);
          i += 11;
        } else {
          out += "\\uFFFD";
          i += 5;
        }
        continue;
      }
      if (IsLowSurrogate(hex)) {
        out += "\\uFFFD";
        i += 5;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string SchemeOf(std::string_view input) {
  // As the parser sees it: surrounding controls and spaces, tabs and line feeds removed.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  std::string s;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::size_t i = 0;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return "";
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' ||
                          s[i] == '-' || s[i] == '.')) {
    ++i;
  }
  if (i == s.size() || s[i] != ':') return "";
  std::string scheme = s.substr(0, i);
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return scheme;
}

std::string Field(const json::Value& c, std::string_view key) {
  const json::Value* v = c.find(key);
  return v && v->is_string() ? v->as_string() : std::string("<absent>");
}

std::string Quote(const std::string& s) {
  return json::Write(json::Value(s), json::Escape::Canonical, json::Layout::Compact);
}

// Every case of the web-platform-tests set that a parse without a base URL must reproduce.
TEST(WhatwgUrlConformance, UrlTestData) {
  auto text = ReadFile(TOVO_TESTDATA_DIR "/urltestdata.json");
  ASSERT_FALSE(text.empty());
  auto doc = json::Read(ReplaceLoneSurrogates(text));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_TRUE(doc->is_array());

  int total = 0, passed = 0;
  for (const auto& c : doc->as_array()) {
    if (!c.is_object()) continue;  // section comments
    const std::string input = c.find("input")->as_string();
    const json::Value* base = c.find("base");
    if (base && !base->is_null()) {
      std::string own = SchemeOf(input);
      if (own.empty() || own == SchemeOf(base->as_string())) continue;  // resolved against the base
    }
    ++total;
    auto url = Parse(input);
    const json::Value* failure = c.find("failure");
    if (failure && failure->is_bool() && failure->as_bool()) {
      EXPECT_FALSE(url.has_value()) << Quote(input) << " parsed as " << url->href();
      passed += !url.has_value();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << Quote(input) << " failed to parse, expected " << Field(c, "href");
      continue;
    }
    bool ok = true;
    for (const auto& [key, got] : BrowserFields(*url)) {
      if (got != Field(c, key)) {
        ok = false;
        ADD_FAILURE() << Quote(input) << ": " << key << " is " << Quote(got) << ", expected "
                      << Quote(Field(c, key));
      }
    }
    if (c.find("origin") && url->origin_serialization() != Field(c, "origin")) {
      ok = false;
      ADD_FAILURE() << Quote(input) << ": origin is " << url->origin_serialization()
                    << ", expected " << Field(c, "origin");
    }
    passed += ok;
  }
  std::cout << "whatwg url cases: " << passed << " passed of " << total << "\n";
  EXPECT_EQ(passed, total);
  EXPECT_GE(total, 400);
}

struct Case {
  const char* input;
  const char* href;  // nullptr: the parse must fail
  const char* host;  // the serialised host ("<none>" when absent)
  int port;          // -1 when absent
};

// What the companion's origin and documentation checks rely on.
TEST(WhatwgUrl, Normalisations) {
  const Case cases[] = {
      // Scheme and host lower-cased; the default port dropped, others kept.
      {"HTTPS://Docs.Example.COM/Guide", "https://docs.example.com/Guide", "docs.example.com", -1},
      {"https://docs.example.com:443/a", "https://docs.example.com/a", "docs.example.com", -1},
      {"https://docs.example.com:0443", "https://docs.example.com/", "docs.example.com", -1},
      {"https://docs.example.com:8443/", "https://docs.example.com:8443/", "docs.example.com",
       8443},
      {"http://localhost:80", "http://localhost/", "localhost", -1},
      {"http://localhost:8080", "http://localhost:8080/", "localhost", 8080},
      // Internationalised names in their ASCII form.
      {"https://B\xC3\xBC"
       "cher.example/",
       "https://xn--bcher-kva.example/", "xn--bcher-kva.example", -1},
      {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/", "https://xn--r8jz45g.jp/", "xn--r8jz45g.jp", -1},
      {"https://xn--BCHER-kva.example", "https://xn--bcher-kva.example/", "xn--bcher-kva.example",
       -1},
      // IPv4 forms become dotted decimal.
      {"http://127.0.0.1:3000/", "http://127.0.0.1:3000/", "127.0.0.1", 3000},
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", -1},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", -1},
      {"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1", -1},
      // IPv6 in brackets, compressed, lower-case.
      {"http://[::1]:8080/", "http://[::1]:8080/", "[::1]", 8080},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", -1},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", -1},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", -1},
      {"http://[1:0::]/", "http://[1::]/", "[1::]", -1},
      // Repairs: spaces around, tabs and line feeds inside, backslashes.
      {"  https://docs.example.com/a\tb\n ", "https://docs.example.com/ab", "docs.example.com", -1},
      {"https:\\\\docs.example.com\\a\\..\\b", "https://docs.example.com/b", "docs.example.com",
       -1},
      // Non-special schemes keep an opaque host or none at all.
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com", "<none>", -1},
      {"git+ssh://Host.Example/x", "git+ssh://Host.Example/x", "Host.Example", -1},
      // Failures.
      {"docs.example.com/guide", nullptr, "", -1},
      {"", nullptr, "", -1},
      {"https://", nullptr, "", -1},
      {"https://exa mple.com/", nullptr, "", -1},
      {"https://example.com:65536/", nullptr, "", -1},
      {"https://example.com:44a/", nullptr, "", -1},
      {"http://256.0.0.1/", nullptr, "", -1},
      {"http://1.2.3.4.5/", nullptr, "", -1},
      {"http://[::1/", nullptr, "", -1},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr, "", -1},
      {"http://[::1::]/", nullptr, "", -1},
      {"https://ex%41mple.com%2F/", nullptr, "", -1},
      {"https://xn--a.example/", nullptr, "", -1},
      {"https://user@/", nullptr, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host.value_or("<none>"), c.host);
    EXPECT_EQ(url->port ? int(*url->port) : -1, c.port);
  }
}

TEST(WhatwgUrl, PartsOfADocumentationUrl) {
  auto url = Parse("https://Us%65r:p@ss@Docs.Example.com:443/a b/./c/../d?q=%zz 'x#frag ment");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "Us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "docs.example.com");
  EXPECT_FALSE(url->port.has_value());
  EXPECT_EQ(url->path, "/a%20b/d");
  EXPECT_EQ(url->query, "q=%zz%20%27x");
  EXPECT_EQ(url->fragment, "frag%20ment");
  EXPECT_EQ(url->origin_serialization(), "https://docs.example.com");

  // A bare "?" or "#" is an empty query or fragment, not an absent one.
  auto bare = Parse("https://example.com/?#");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->query, "");
  EXPECT_EQ(bare->fragment, "");
  auto plain = Parse("https://example.com");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->path, "/");
  EXPECT_FALSE(plain->query.has_value());
  EXPECT_FALSE(plain->fragment.has_value());
}

TEST(WhatwgUrl, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com:8443/x?y", "https://example.com:8443"},
      {"HTTP://[::1]:80/", "http://[::1]"},
      {"file:///etc/hosts", "null"},
      {"mailto:a@b", "null"},
      {"blob:https://example.com/uuid", "https://example.com"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = Parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    EXPECT_EQ(url->origin_serialization(), origin) << input;
  }
}

TEST(WhatwgUrl, InvalidUtf8IsReadAsReplacementCharacter) {
  auto url = Parse("https://example.com/\xFF?\xC3");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path, "/%EF%BF%BD");
  EXPECT_EQ(url->query, "%EF%BF%BD");
  EXPECT_FALSE(Parse("https://ex\xFF"
                     "ample.com/")
                   .has_value());
}

}  // namespace
}  // namespace base::whatwg
