// The compiled context that the registry returns for a recipe graph: the text,
// its token accounting, digests, and where each section came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"

namespace tovo::compiler {

struct Attribution {
  std::string Recipe;
  std::optional<std::vector<std::string>> SourceIDs;

  static constexpr auto kFields = std::tuple{
      base::json::F("recipe", &Attribution::Recipe),
      base::json::F("source_ids", &Attribution::SourceIDs, base::json::Omit::Empty)};
};

struct Section {
  std::string Kind;
  std::string Text;
  bool Required = false;
  std::optional<std::vector<Attribution>> Sources;

  static constexpr auto kFields = std::tuple{
      base::json::F("kind", &Section::Kind),
      base::json::F("text", &Section::Text),
      base::json::F("required", &Section::Required),
      base::json::F("sources", &Section::Sources)};
};

struct Omission {
  std::string Kind;
  std::optional<std::vector<Attribution>> Sources;
  std::string Reason;

  static constexpr auto kFields = std::tuple{
      base::json::F("kind", &Omission::Kind),
      base::json::F("sources", &Omission::Sources),
      base::json::F("reason", &Omission::Reason)};
};

// Lists that the registry leaves out stay unset and are printed as null.
struct Bundle {
  std::string Context;
  std::int64_t Tokens = 0;
  std::int64_t TokenBudget = 0;
  std::string Tokenizer;
  std::string TokenizerRevision;
  std::string Policy;
  std::string ResolvedDigest;
  std::string CompileDigest;
  std::optional<std::vector<Section>> Sections;
  std::optional<std::vector<Omission>> Omissions;
  std::optional<std::vector<std::string>> Unresolved;

  static constexpr auto kFields = std::tuple{
      base::json::F("context", &Bundle::Context),
      base::json::F("tokens", &Bundle::Tokens),
      base::json::F("token_budget", &Bundle::TokenBudget),
      base::json::F("tokenizer", &Bundle::Tokenizer),
      base::json::F("tokenizer_revision", &Bundle::TokenizerRevision),
      base::json::F("compiler_policy", &Bundle::Policy),
      base::json::F("resolved_digest", &Bundle::ResolvedDigest),
      base::json::F("compile_digest", &Bundle::CompileDigest),
      base::json::F("sections", &Bundle::Sections),
      base::json::F("omissions", &Bundle::Omissions),
      base::json::F("unresolved", &Bundle::Unresolved)};
};

}  // namespace tovo::compiler
