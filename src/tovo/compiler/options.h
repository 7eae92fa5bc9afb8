// The context-compilation options that `context` and `assist` send to the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.h"
#include "base/record_fields.h"

namespace tovo::compiler {

// Each kFields entry decides whether a member appears in the request JSON.
struct Options {
  std::string language;
  std::string framework;
  std::string runtime;
  // Unset when --constraints was not given or was null.
  std::optional<base::json::Object> constraints;
  std::string code_context;
  // The budget used when the command supplies none; it is always sent.
  std::int64_t token_budget = 6000;
  std::string tokenizer;
  std::string format;

  // The first five members are dropped when empty. token_budget, tokenizer and format have no Omit
  // flag and are always written, even as empty strings.
  static constexpr auto kFields =
      std::tuple{base::json::F("language", &Options::language, base::json::Omit::Empty),
                 base::json::F("framework", &Options::framework, base::json::Omit::Empty),
                 base::json::F("runtime", &Options::runtime, base::json::Omit::Empty),
                 base::json::F("constraints", &Options::constraints, base::json::Omit::Empty),
                 base::json::F("code_context", &Options::code_context, base::json::Omit::Empty),
                 base::json::F("token_budget", &Options::token_budget),
                 base::json::F("tokenizer", &Options::tokenizer),
                 base::json::F("format", &Options::format)};
};

}  // namespace tovo::compiler
