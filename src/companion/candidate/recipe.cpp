// The candidate and its recipe: the envelope, the allowed members, the required
// texts, identifier, version and lists, the guidance texts in name order, the
// language adaptations, then the documentation records.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "companion/candidate/candidate.h"
#include "companion/candidate/docs.h"
#include "companion/screen/screen.h"

namespace companion::candidate {
namespace {

using base::json::Value;

// The complete set of recipe member names; any other name fails before anything else is looked at.
// A name added here that the final loop in CheckRecipe does not skip is then checked as guidance,
// as a string or a list of strings.
constexpr std::string_view kRecipeKeys[] = {
    "id",         "version",     "kind",           "title",   "intent",        "use_when",
    "avoid_when", "ingredients", "implementation", "gotchas", "dont_overcook", "constraints",
    "validation", "docs",        "languages",
};
// A std::array, so the final loop in CheckRecipe can search it with begin and end; OneOf takes
// only plain arrays. The order here is the order in which missing or bad texts are reported.
constexpr std::array<std::string_view, 4> kRequiredTexts = {"id", "kind", "title", "intent"};
constexpr std::string_view kRequiredLists[] = {"implementation", "gotchas", "validation"};
// The only members an adaptation may hold. CheckLanguages also demands all three, so none of them
// is optional.
constexpr std::string_view kAdaptationKeys[] = {"tested", "runtime_version", "guidance"};

// Shared by three faults (wrong member count, client_reviewed missing, and client_reviewed not
// true), so the message alone does not tell which one occurred.
constexpr std::string_view kEnvelope =
    "candidate requires only recipe and client_reviewed=true after local semantic review";
constexpr std::string_view kAdaptationTexts = "language guidance and runtime_version required";

// N is deduced from the array reference, so this accepts each plain constexpr array above of any
// length.
template <std::size_t N>
bool OneOf(std::string_view key, const std::string_view (&keys)[N]) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Lower-case letters, digits, "-" and "/"; not beginning with "/"; no "..".
bool Slug(std::string_view id) {
  // This rejects "/net", "net/../x" and "net..x". A trailing slash or doubled slashes still pass,
  // for example "net/" and "net//retry".
  if (id.starts_with('/') || id.find("..") != std::string_view::npos) return false;
  // The test is byte-wise ASCII. Upper case, "_", ".", spaces and every byte of a multi-byte UTF-8
  // character fail, so "café" is rejected.
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '/';
  });
}

// A JSON integer written without sign, fraction or exponent, from 1 to 2^31 - 1.
bool PositiveVersion(const Value* v) {
  // The number's source text is judged, not a converted value, so "1.0", "1e0" and "-1" fail even
  // where they equal integers.
  if (!v || !v->is_number()) return false;
  const std::string& text = v->number_text();
  // At most 10 digits keeps the value below 10^10, so it fits in uint64_t. The leading-'0' test
  // rules out both "0" and padded forms such as "01".
  if (text.empty() || text.size() > 10 || text[0] == '0') return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::uint64_t n = 0;
  // The text is known here to be 1 to 10 digits with no leading zero. For example, "2147483648"
  // has 10 digits, parses, and then fails the bound below.
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n <= 2147483647;
}

// Guidance is either one string or a flat array of strings. An empty array passes without anything
// being screened.
base::Status CheckGuidance(const screen::Screener& screener, const Value& value) {
  if (value.is_string()) return screener.Text(value.as_string());
  if (!value.is_array()) return base::Fail("unsupported guidance structure");
  for (const Value& item : value.as_array()) {
    if (!item.is_string()) return base::Fail("guidance lists must contain only strings");
    if (auto screened = screener.Text(item.as_string()); !screened) return screened;
  }
  return {};
}

base::Status CheckLanguages(const screen::Screener& screener, const Value& languages) {
  if (!languages.is_object()) return base::Fail("languages must be an object");
  // The language name is screened as text too, so a private term in a key such as "acmecorp-lang"
  // is rejected.
  for (const auto& [name, adaptation] : languages.as_object()) {
    if (auto screened = screener.Text(name); !screened) return screened;
    if (!adaptation.is_object()) return base::Fail("language adaptation must be an object");
    // Unknown keys are rejected before any required member is looked at.
    for (const auto& [key, value] : adaptation.as_object()) {
      if (!OneOf(key, kAdaptationKeys)) return base::Fail("unsupported language metadata");
    }
    // guidance is checked before runtime_version, and each is tested and then screened. A string
    // of spaces counts as nonempty here, unlike the trimmed recipe texts.
    for (std::string_view key : {"guidance", "runtime_version"}) {
      const Value* text = adaptation.find(key);
      if (!text || !text->is_string() || text->as_string().empty()) {
        return base::Fail(std::string(kAdaptationTexts));
      }
      if (auto screened = screener.Text(text->as_string()); !screened) return screened;
    }
    // Only the type matters, so false is accepted.
    const Value* tested = adaptation.find("tested");
    if (!tested || !tested->is_bool()) {
      return base::Fail("language tested must be an honest boolean");
    }
  }
  return {};
}

// The steps run in a fixed order and the first fault returns: members, required texts, slug,
// version, required lists, other guidance, languages, docs.
base::Status CheckRecipe(const core::App& app, const base::json::Object& recipe) {
  for (const auto& [key, value] : recipe) {
    if (!OneOf(key, kRecipeKeys)) {
      return base::Fail(
          "unsupported recipe metadata; no repository, source artifacts, paths or product "
          "metadata allowed");
    }
  }
  // One screener, built from the configured private terms, serves every step, including the
  // documentation records.
  const screen::Screener screener(app.config.private_terms);
  for (std::string_view key : kRequiredTexts) {
    auto it = recipe.find(key);
    // The trimmed text must be nonempty, so a whitespace-only value fails. Screening then sees the
    // untrimmed text.
    if (it == recipe.end() || !it->second.is_string() ||
        base::TrimSpace(it->second.as_string()).empty()) {
      return base::Fail("id, kind, title and intent must be nonempty strings");
    }
    if (auto screened = screener.Text(it->second.as_string()); !screened) return screened;
  }
  // The dereference needs no check: the loop above returned unless "id" exists and is a string.
  if (!Slug(recipe.find("id")->second.as_string())) {
    return base::Fail("id must be a generic lowercase technical slug");
  }
  auto version = recipe.find("version");
  // A missing member becomes null, so a missing version and a non-integer one get the same
  // message.
  if (!PositiveVersion(version == recipe.end() ? nullptr : &version->second)) {
    return base::Fail("positive integer version required");
  }
  for (std::string_view key : kRequiredLists) {
    auto it = recipe.find(key);
    // Only presence, array type and non-emptiness are checked here. Element types and screening
    // come in the guidance loop below, so [""] passes this step.
    if (it == recipe.end() || !it->second.is_array() || it->second.as_array().empty()) {
      return base::Fail("implementation, gotchas and validation are required");
    }
  }
  // Every other member, in the map's ascending byte order of names. The four
  // required texts passed the screening above, and it is pure, so they are not
  // screened twice.
  for (const auto& [key, value] : recipe) {
    // These three have their own checks. Every remaining member, the required lists included, goes
    // through CheckGuidance.
    if (key == "version" || key == "docs" || key == "languages") continue;
    if (std::find(kRequiredTexts.begin(), kRequiredTexts.end(), key) != kRequiredTexts.end()) {
      continue;
    }
    if (auto checked = CheckGuidance(screener, value); !checked) return checked;
  }
  // languages is optional: an absent member skips the step.
  if (auto languages = recipe.find("languages"); languages != recipe.end()) {
    if (auto checked = CheckLanguages(screener, languages->second); !checked) return checked;
  }
  auto docs = recipe.find("docs");
  // docs is required: null reaches CheckDocs when the member is missing, and CheckDocs reports it.
  return CheckDocs(screener, app.config.documentation_hosts,
                   docs == recipe.end() ? nullptr : &docs->second);
}

}  // namespace

base::Result<Value> Recipe(const core::App& app, const Value& candidate) {
  if (!candidate.is_object()) return base::Fail("candidate must be an object");
  // Exactly two members. With client_reviewed true, any second member other than "recipe" gets
  // past this check and fails just below with "recipe object required".
  if (candidate.as_object().size() != 2) return base::Fail(std::string(kEnvelope));
  const Value* reviewed = candidate.find("client_reviewed");
  if (!reviewed || !reviewed->is_bool() || !reviewed->as_bool()) {
    return base::Fail(std::string(kEnvelope));
  }
  const Value* recipe = candidate.find("recipe");
  if (!recipe || !recipe->is_object()) return base::Fail("recipe object required");
  // The Status error is rewrapped because this function returns a Result<Value>.
  if (auto checked = CheckRecipe(app, recipe->as_object()); !checked) {
    return std::unexpected(checked.error());
  }
  // Only the recipe is copied, so client_reviewed is dropped. "status" can never come in, since it
  // is not in kRecipeKeys. Removing it and wrapping the rest again passes and gives the same
  // result.
  Value result = *recipe;
  result.as_object().insert_or_assign("status", Value("generated"));
  return result;
}

}  // namespace companion::candidate
