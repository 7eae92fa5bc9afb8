/*
 * Reads the files given to the write commands. ReadInput opens, type-checks and reads a bounded
 * regular file; JsonInput and RecipeInput decode those bytes, and ExpectedRevision parses the
 * option shared by draft edit and delete. Each failure is reported as a fixed message rather than
 * a system error.
 */
#include "tovo/cli/input.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file.h"
#include "base/text.h"

namespace tovo::cli {

base::Result<std::string> ReadInput(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from stalling the open until a writer appears; it is
  // refused by the regular-file test below in any case.
  auto file = base::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return base::Fail("cannot open input file");
  // The type is checked on the open descriptor, not on the path, so the test applies to the file
  // that is actually read.
  auto st = base::StatusOf(file->get());
  if (!st || !S_ISREG(st->st_mode)) {
    return base::Fail("input must be a regular file");
  }
  // Asking for one byte past the limit tells an exact 1048576-byte file (accepted) from a larger
  // one (1048577 bytes come back, refused) without a separate size query.
  auto bytes = base::ReadUpTo(file->get(), kMaxInputFile + 1);
  if (!bytes || bytes->size() > kMaxInputFile) {
    return base::Fail("input exceeds 1 MiB or could not be read");
  }
  return std::move(*bytes);
}

base::Result<base::json::Value> JsonInput(const std::string& path) {
  auto bytes = ReadInput(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = base::json::Read(*bytes);
  if (!value) {
    // Trailing content after a complete value, such as "{} {}", gets its own message; any other
    // decode failure gets the generic one.
    if (value.error().failure == base::json::ReadFailure::Trailing) {
      return base::Fail("input contains trailing JSON");
    }
    return base::Fail("input must be valid JSON");
  }
  return std::move(*value);
}

base::Result<recipe::Document> RecipeInput(const std::string& path) {
  auto bytes = ReadInput(path);
  if (!bytes) return std::unexpected(bytes.error());
  return recipe::Decode(*bytes);
}

base::Result<std::int64_t> ExpectedRevision(const CLI& cli) {
  auto value = base::ParseInteger(cli.Flag("expected-revision"));
  // An absent option reads as "", which is refused like "0" or "-3".
  if (!value || *value <= 0) return base::Fail("--expected-revision must be a positive integer");
  return *value;
}

}  // namespace tovo::cli
