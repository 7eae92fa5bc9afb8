// The memory that one registry answer may cost the real binary: an answer of the
// largest size in the worst shapes (the most values per byte, text that prints
// larger) keeps tovo's peak resident memory within 12 times the answer's body.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "support/repeated.h"
#include "tovo/client/client.h"

namespace testing_support {
namespace {

constexpr double kBound = 12;
// The largest body tovo takes, less room for the envelope's end.
constexpr std::size_t kBody = tovo::client::kMaxBody - 64;

struct Peak {
  int status = -1;
  long kib = 0;  // the child's peak resident memory
};

// Runs tovo with `args` against `origin`, its input and output /dev/null. A
// child's peak counts what it had from this process before exec too; the test
// keeps its own far below the bound.
Peak RunMeasured(const std::vector<std::string>& args, const std::string& origin) {
  std::vector<std::string> strings{TOVO_BIN};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string url = "TOVO_URL=" + origin;
  char* envp[] = {url.data(), nullptr};
  Peak peak;
  const pid_t pid = fork();
  if (pid < 0) return peak;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return peak;
  peak.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  peak.kib = usage.ru_maxrss;
  return peak;
}

// `head`, then `item` repeated with commas between, then `tail`: a body of about kBody.
std::string Filled(const std::string& head, const std::string& item, const std::string& tail) {
  return Repeated(head, item, tail, kBody);
}

long OwnPeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(AnswerMemory, WorstShapesStayWithinTwelveTimesTheBody) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "memory is not measured under AddressSanitizer";
#endif
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::function<std::string()> body;
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      // Resolve answers of the most values per byte; they fail verification.
      {"resolve, edges of {}",
       "POST",
       "/resolve",
       [] {
         return Filled(R"({"data":{"policy":"p","roots":[],"nodes":[],"resolved_digest":"x",)"
                       R"("edges":[)",
                       "{}", "]}}");
       },
       {"resolve", "a@1"},
       1},
      {"resolve, roots of \"\"",
       "POST",
       "/resolve",
       [] {
         return Filled(R"({"data":{"policy":"p","nodes":[],"edges":[],"resolved_digest":"x",)"
                       R"("roots":[)",
                       R"("")", "]}}");
       },
       {"resolve", "a@1"},
       1},
      // Free-form data of the most values per byte, printed.
      {"explain, array of 0",
       "GET",
       "/short/tiny",
       [] { return Filled(R"({"data":[)", "0", "]}"); },
       {"explain", "tiny"},
       0},
      // One string that prints six times as long.
      {"explain, string of <",
       "GET",
       "/short/long",
       [] { return R"({"data":")" + std::string(kBody - 12, '<') + R"("})"; },
       {"explain", "long"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peak peak;
    double size = 0;
    {
      TestRegistry reg;
      Reply reply;
      reply.body = c.body();
      size = static_cast<double>(reply.body.size());
      reg.Set(c.method, c.path, std::move(reply));
      // What a child starts with from this process stays well below the bound.
      ASSERT_LT(OwnPeakKiB() * 1024.0, kBound / 2 * size);
      peak = RunMeasured(c.args, reg.origin());
    }
    EXPECT_EQ(peak.status, c.status);
    const double ratio = peak.kib * 1024.0 / size;
    EXPECT_LE(ratio, kBound) << "peak " << peak.kib / 1024 << " MiB for a body of "
                             << static_cast<long>(size) / (1 << 20) << " MiB";
  }
}

}  // namespace
}  // namespace testing_support
