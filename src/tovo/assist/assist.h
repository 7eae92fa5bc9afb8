// The assistant's request and result records, exchanged with POST "/assist".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "tovo/assist/time.h"
#include "tovo/compiler/bundle.h"
#include "tovo/compiler/options.h"

namespace tovo::assist {

struct Request {
  std::string Task;
  compiler::Options Options;

  static constexpr auto kFields = std::tuple{base::json::F("task", &Request::Task),
                                             base::json::F("options", &Request::Options)};
};

// How the registry produced a result; every member is printed, empty when missing.
struct Execution {
  std::string ResolvedDigest;
  std::string CompileDigest;
  std::string Model;
  std::string ModelRevision;
  std::int64_t Temperature = 0;
  std::int64_t MaxOutputTokens = 0;
  Time GeneratedAt;
  std::string CodeContextHash;
  std::string Reproducibility;

  static constexpr auto kFields =
      std::tuple{base::json::F("resolved_digest", &Execution::ResolvedDigest),
                 base::json::F("compile_digest", &Execution::CompileDigest),
                 base::json::F("model", &Execution::Model),
                 base::json::F("model_revision", &Execution::ModelRevision),
                 base::json::F("temperature", &Execution::Temperature),
                 base::json::F("max_output_tokens", &Execution::MaxOutputTokens),
                 base::json::F("generated_at", &Execution::GeneratedAt),
                 base::json::F("code_context_hash", &Execution::CodeContextHash),
                 base::json::F("reproducibility", &Execution::Reproducibility)};
};

struct Result {
  std::string Guidance;
  std::string Code;
  std::string Explanation;
  std::optional<std::vector<std::string>> Citations;  // null when the answer has none
  compiler::Bundle Bundle;
  assist::Execution Execution;

  static constexpr auto kFields = std::tuple{base::json::F("guidance", &Result::Guidance),
                                             base::json::F("code", &Result::Code),
                                             base::json::F("explanation", &Result::Explanation),
                                             base::json::F("citations", &Result::Citations),
                                             base::json::F("bundle", &Result::Bundle),
                                             base::json::F("execution", &Result::Execution)};
};

}  // namespace tovo::assist
