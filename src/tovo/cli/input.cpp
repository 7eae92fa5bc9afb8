#include "tovo/cli/input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

namespace tovo::cli {

namespace {

// Closes the descriptor on every path out of ReadInput.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

base::Result<std::string> ReadInput(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from stalling the open until a writer appears; it is
  // refused by the regular-file test below in any case.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return base::Fail("cannot open input file");
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return base::Fail("input must be a regular file");
  }
  std::string bytes;
  const std::size_t cap = kMaxInputFile + 1;
  bytes.resize(cap);
  std::size_t used = 0;
  while (used < cap) {
    ssize_t n = ::read(file.fd, bytes.data() + used, cap - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail("input exceeds 1 MiB or could not be read");
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxInputFile) return base::Fail("input exceeds 1 MiB or could not be read");
  bytes.resize(used);
  return bytes;
}

base::Result<base::json::Value> JsonInput(const std::string& path) {
  auto bytes = ReadInput(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = base::json::Read(*bytes);
  if (!value) {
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
  if (!value || *value <= 0) return base::Fail("--expected-revision must be a positive integer");
  return *value;
}

}  // namespace tovo::cli
