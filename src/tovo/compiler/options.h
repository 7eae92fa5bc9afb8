// The context-compilation options that `context` and `assist` send to the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.h"
#include "base/record.h"

namespace tovo::compiler {

struct Options {
  std::string Language;
  std::string Framework;
  std::string Runtime;
  // Unset when --constraints was not given or was null.
  std::optional<base::json::Object> Constraints;
  std::string CodeContext;
  std::int64_t TokenBudget = 6000;
  std::string Tokenizer;
  std::string Format;

  static constexpr auto kFields = std::tuple{
      base::json::F("language", &Options::Language, base::json::Omit::Empty),
      base::json::F("framework", &Options::Framework, base::json::Omit::Empty),
      base::json::F("runtime", &Options::Runtime, base::json::Omit::Empty),
      base::json::F("constraints", &Options::Constraints, base::json::Omit::Empty),
      base::json::F("code_context", &Options::CodeContext, base::json::Omit::Empty),
      base::json::F("token_budget", &Options::TokenBudget),
      base::json::F("tokenizer", &Options::Tokenizer),
      base::json::F("format", &Options::Format)};
};

}  // namespace tovo::compiler
