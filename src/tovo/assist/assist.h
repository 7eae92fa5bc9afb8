// The assistant's request and result records, exchanged with POST "/assist".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record_fields.h"
#include "base/record_list.h"
#include "tovo/assist/time.h"
#include "tovo/compiler/bundle.h"
#include "tovo/compiler/options.h"

namespace tovo::assist {

// The body sent with POST "/assist". The request test expects "task" written before "options",
// with every options member present.
struct Request {
  std::string task;
  compiler::Options options;

  // Each entry pairs a JSON member name with the field that it fills when decoding and that it is
  // written from.
  static constexpr auto kFields = std::tuple{base::json::F("task", &Request::task),
                                             base::json::F("options", &Request::options)};
};

// How the registry produced a result; every member is printed, empty when missing.
struct Execution {
  std::string resolved_digest;
  std::string compile_digest;
  std::string model;
  std::string model_revision;
  // Decoding refuses a string, a fraction such as 0.5 and an exponent form such as 1e3 here, but
  // takes a negative value such as -2.
  std::int64_t temperature = 0;
  std::int64_t max_output_tokens = 0;
  // Read as an RFC 3339 string through ParseTime. JSON null decodes, while a non-time string or a
  // number refuses the whole Result.
  Time generated_at;
  std::string code_context_hash;
  std::string reproducibility;

  static constexpr auto kFields =
      std::tuple{base::json::F("resolved_digest", &Execution::resolved_digest),
                 base::json::F("compile_digest", &Execution::compile_digest),
                 base::json::F("model", &Execution::model),
                 base::json::F("model_revision", &Execution::model_revision),
                 base::json::F("temperature", &Execution::temperature),
                 base::json::F("max_output_tokens", &Execution::max_output_tokens),
                 base::json::F("generated_at", &Execution::generated_at),
                 base::json::F("code_context_hash", &Execution::code_context_hash),
                 base::json::F("reproducibility", &Execution::reproducibility)};
};

// The answer decoded from "/assist". A JSON null or {} decodes to defaults, and an array or any
// member of the wrong JSON type refuses the whole record.
struct Result {
  std::string guidance;
  std::string code;
  std::string explanation;
  // A non-array, or an element that is not a string, refuses the decode.
  std::optional<base::json::List<std::string>> citations;  // null when the answer has none
  compiler::Bundle bundle;
  assist::Execution execution;

  static constexpr auto kFields = std::tuple{base::json::F("guidance", &Result::guidance),
                                             base::json::F("code", &Result::code),
                                             base::json::F("explanation", &Result::explanation),
                                             base::json::F("citations", &Result::citations),
                                             base::json::F("bundle", &Result::bundle),
                                             base::json::F("execution", &Result::execution)};
};

}  // namespace tovo::assist
