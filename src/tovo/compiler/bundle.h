// The compiled context that the registry returns for a recipe graph: the text,
// its token accounting, digests, and where each section came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record_fields.h"
#include "base/record_list.h"

namespace tovo::compiler {

// Names one recipe that contributed to a section or omission, with its source ids; source_ids is
// the only field in these records marked Omit::Empty.
struct Attribution {
  std::string recipe;
  std::optional<base::json::List<std::string>> source_ids;

  static constexpr auto kFields =
      std::tuple{base::json::F("recipe", &Attribution::recipe),
                 base::json::F("source_ids", &Attribution::source_ids, base::json::Omit::Empty)};
};

// One part of the compiled context: its kind, its text, whether it is required, and the recipes it
// came from. Because sources has no Omit flag, an unset list is still written.
struct Section {
  std::string kind;
  std::string text;
  bool required = false;
  std::optional<base::json::List<Attribution>> sources;

  static constexpr auto kFields = std::tuple{
      base::json::F("kind", &Section::kind), base::json::F("text", &Section::text),
      base::json::F("required", &Section::required), base::json::F("sources", &Section::sources)};
};

// A kind of content the compile left out, with the recipes it would have come from and the reason
// given for dropping it.
struct Omission {
  std::string kind;
  std::optional<base::json::List<Attribution>> sources;
  std::string reason;

  static constexpr auto kFields = std::tuple{base::json::F("kind", &Omission::kind),
                                             base::json::F("sources", &Omission::sources),
                                             base::json::F("reason", &Omission::reason)};
};

// Lists that the registry leaves out stay unset and are printed as null.
struct Bundle {
  std::string context;
  std::int64_t tokens = 0;
  std::int64_t token_budget = 0;
  std::string tokenizer;
  std::string tokenizer_revision;
  std::string policy;
  std::string resolved_digest;
  std::string compile_digest;
  std::optional<base::json::List<Section>> sections;
  std::optional<base::json::List<Omission>> omissions;
  std::optional<base::json::List<std::string>> unresolved;

  // Maps each member to its JSON key. The policy member is read and written as compiler_policy, so
  // renaming the member leaves the wire format alone, but changing the key here does not.
  static constexpr auto kFields =
      std::tuple{base::json::F("context", &Bundle::context),
                 base::json::F("tokens", &Bundle::tokens),
                 base::json::F("token_budget", &Bundle::token_budget),
                 base::json::F("tokenizer", &Bundle::tokenizer),
                 base::json::F("tokenizer_revision", &Bundle::tokenizer_revision),
                 base::json::F("compiler_policy", &Bundle::policy),
                 base::json::F("resolved_digest", &Bundle::resolved_digest),
                 base::json::F("compile_digest", &Bundle::compile_digest),
                 base::json::F("sections", &Bundle::sections),
                 base::json::F("omissions", &Bundle::omissions),
                 base::json::F("unresolved", &Bundle::unresolved)};
};

}  // namespace tovo::compiler
