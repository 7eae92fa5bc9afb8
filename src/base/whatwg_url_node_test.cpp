// Compares the parser with Node's own URL parser on the kinds of URLs the
// companion is given: registry origins and documentation URLs.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/json.h"
#include "base/whatwg_url.h"
#include "support/url_fields.h"

namespace base::whatwg {
namespace {

const char* const kInputs[] = {
    // Registry origins.
    "https://registry.example.com",
    "https://registry.example.com/",
    "HTTPS://Registry.Example.COM:443",
    "https://registry.example.com:8443",
    "http://localhost:8080",
    "http://LOCALHOST:80/",
    "http://127.0.0.1:8080/",
    "http://0x7f.0.0.1/",
    "http://2130706433:9000",
    "http://[::1]:8080",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[::ffff:127.0.0.1]:80/",
    "https://[2001:DB8::0:1]:443/",
    "https://user:secret@registry.example.com/",
    "https://@registry.example.com/",
    "https://registry.example.com/?",
    "https://registry.example.com/#",
    "https://registry.example.com:99999/",
    "registry.example.com:8080",
    // Internationalised hosts.
    "https://B\xC3\xBC"
    "cher.example/docs",
    "https://\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88/",
    "https://xn--bcher-kva.example/",
    "https://"
    "\xEF\xBC\xA5\xEF\xBD\x98\xEF\xBD\x81\xEF\xBD\x8D\xEF\xBD\x90\xEF\xBD\x8C\xEF\xBD\x85.com/",
    // Documentation URLs.
    "https://docs.example.com/en/stable/api/index.html#section-2",
    "https://docs.example.com/a b/./c/../d",
    "https://docs.example.com/guide?version=3&lang=en",
    "https://docs.example.com/%7Euser/%zz/caf\xC3\xA9",
    "  https://docs.example.com/\tguide\n  ",
    "https:\\\\docs.example.com\\ref\\page",
    "https://docs.example.com:443/ref#frag ment \"x\"",
    "https://docs.example.com/path?q='quoted' <x>",
    "https://ex ample.com/",
    "https://exa%41mple.com/",
    "https://example.com%2F/",
    "mailto:docs@example.com",
    "file:///usr/share/doc/index.html",
};

std::string RunNode(const std::string& stdin_text) {
  char path[] = "/tmp/whatwg_url_node_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  bool written =
      write(fd, stdin_text.data(), stdin_text.size()) == static_cast<ssize_t>(stdin_text.size());
  close(fd);
  std::string out;
  if (written) {
    std::string command =
        std::string("node '") + TOVO_SOURCE_DIR "/tests/interop/url_compare.mjs' < '" + path + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      if (pclose(pipe) != 0) out.clear();
    }
  }
  unlink(path);
  return out;
}

TEST(WhatwgUrlNode, AgreesWithNodeUrl) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";

  json::Array inputs;
  for (const char* input : kInputs) inputs.emplace_back(input);
  auto output =
      RunNode(json::Write(json::Value(inputs), json::Escape::Canonical, json::Layout::Compact));
  auto results = json::Read(output);
  ASSERT_TRUE(results.has_value()) << "node printed: " << output;
  ASSERT_TRUE(results->is_array());
  ASSERT_EQ(results->as_array().size(), std::size(kInputs));

  for (std::size_t i = 0; i < std::size(kInputs); ++i) {
    const json::Value& node = results->as_array()[i];
    SCOPED_TRACE(kInputs[i]);
    auto url = Parse(kInputs[i]);
    if (node.find("failure")) {
      EXPECT_FALSE(url.has_value()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << "node reads " << node.find("href")->as_string();
    auto fields = BrowserFields(*url);
    fields.emplace_back("origin", url->origin_serialization());
    for (const auto& [key, ours] : fields) {
      const json::Value* theirs = node.find(key);
      ASSERT_TRUE(theirs && theirs->is_string()) << key;
      EXPECT_EQ(ours, theirs->as_string()) << key;
    }
  }
}

}  // namespace
}  // namespace base::whatwg
