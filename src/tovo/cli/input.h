// Readers shared by the write commands: a bounded input file, a file holding one
// JSON value, a recipe file, and the --expected-revision option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "tovo/cli/cli.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

// Input files hold at most this many bytes.
inline constexpr std::size_t kMaxInputFile = 1048576;

// The bytes of a regular file (symbolic links followed) of at most 1 MiB.
base::Result<std::string> ReadInput(const std::string& path);

// Exactly one JSON value read from the file; numbers keep their text, a repeated
// object key keeps its last value.
base::Result<base::json::Value> JsonInput(const std::string& path);

// The file read by ReadInput and decoded as a recipe document.
base::Result<recipe::Document> RecipeInput(const std::string& path);

// The value of --expected-revision: a positive signed 64-bit integer.
base::Result<std::int64_t> ExpectedRevision(const CLI& cli);

}  // namespace tovo::cli
