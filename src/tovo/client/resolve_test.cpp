#include "tovo/client/resolve.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/json.h"

namespace tovo::client {
namespace {

// Folds success and failure into one string: a target is written as compact JSON, an error as
// "error: " plus its text, so every failing expectation in the tables carries that prefix.
std::string TargetText(const Client& c, std::string_view input) {
  auto t = Target(c, input);
  if (!t) return "error: " + t.error().text;
  return base::json::Write(base::json::Value(*t), base::json::Escape::Print,
                           base::json::Layout::Compact);
}

TEST(TargetTest, Rules) {
  auto c = Client::New("http://127.0.0.1:8080", "", std::chrono::seconds(10));
  ASSERT_TRUE(c.has_value()) << c.error().text;
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      // References, in canonical form.
      {"a", R"({"ref":"recipe://a@latest"})"},
      {"recipe://a/b@12", R"({"ref":"recipe://a/b@12"})"},
      {"a/b@latest", R"({"ref":"recipe://a/b@latest"})"},
      {"a@0", "error: reference: version must be a canonical positive integer"},
      {"A", "error: reference: invalid recipe identity"},
      {"", "error: reference: invalid recipe identity"},
      {"HTTP://127.0.0.1:8080/r/x", "error: reference: invalid recipe identity"},
      // Short codes and compositions.
      {"short:ab-1", R"({"code":"ab-1"})"},
      {"short:", "error: invalid short code"},
      {"short:a/b", "error: invalid short code"},
      {"short:a\\b", "error: invalid short code"},
      {"short:a?b", "error: invalid short code"},
      {"short:a#b", "error: invalid short code"},
      {"short:a b", R"({"code":"a b"})"},
      {"composition:", R"({"composition":"composition:"})"},
      {"composition:recipe://a@1,b", R"({"composition":"composition:recipe://a@1,b"})"},
      // Registry URLs of the configured origin.
      {"http://127.0.0.1:8080/r/abc", R"({"code":"abc"})"},
      {"http://127.0.0.1:8080/short/abc?x=1", R"({"code":"abc"})"},
      {"http://127.0.0.1:8080/r/a%20b", R"({"code":"a b"})"},
      {"http://127.0.0.1:8080/r/a%2Fb", "error: invalid short code"},
      {"http://127.0.0.1:8080/r/", "error: invalid short code"},
      {"http://127.0.0.1:8080/ui/recipe?ref=a/b@2", R"({"ref":"recipe://a/b@2"})"},
      {"http://127.0.0.1:8080/r?ref=recipe%3A%2F%2Fa%403&ref=b", R"({"ref":"recipe://a@3"})"},
      {"http://127.0.0.1:8080/ui/recipe?ref=short:xy", R"({"code":"xy"})"},
      {"http://127.0.0.1:8080/ui/recipe", "error: reference: invalid recipe identity"},
      {"http://127.0.0.1:8080/ui/recipe/", "error: unsupported registry recipe URL"},
      {"http://127.0.0.1:8080/recipes/a", "error: unsupported registry recipe URL"},
      {"http://127.0.0.1:8080/r/abc#", R"({"code":"abc"})"},
      // Other registries, credentials, fragments.
      {"https://127.0.0.1:8080/r/abc", "error: recipe URL must belong to the configured registry"},
      {"http://127.0.0.1/r/abc", "error: recipe URL must belong to the configured registry"},
      {"http://127.0.0.1:08080/r/abc", "error: recipe URL must belong to the configured registry"},
      {"http://localhost:8080/r/abc", "error: recipe URL must belong to the configured registry"},
      {"http://u@127.0.0.1:8080/r/abc", "error: recipe URL must belong to the configured registry"},
      {"http://127.0.0.1:8080/r/abc#top",
       "error: recipe URL must belong to the configured registry"},
      {"http://[::1/r/abc", "error: recipe URL must belong to the configured registry"},
  };
  // The input is streamed on failure so a broken case names itself.
  for (const Case& k : cases) {
    EXPECT_EQ(TargetText(*c, k.input), k.want) << k.input;
  }
}

// The configured https origin leaves the port implied, and an explicit :443 is still refused, so
// matching does not fill in the default port.
TEST(TargetTest, DefaultPortWrittenOutIsAnotherRegistry) {
  auto c = Client::New("https://registry.example", "", std::chrono::seconds(10));
  ASSERT_TRUE(c.has_value()) << c.error().text;
  EXPECT_EQ(TargetText(*c, "https://registry.example/r/x"), R"({"code":"x"})");
  EXPECT_EQ(TargetText(*c, "https://registry.example:443/r/x"),
            "error: recipe URL must belong to the configured registry");
}

}  // namespace
}  // namespace tovo::client
