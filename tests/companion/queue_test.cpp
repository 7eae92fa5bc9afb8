// The private queue through the real tovo-agent: prepare keeps a checked candidate
// under its digest, share proves it unchanged and publishes it once, with a marker
// before the client runs and a receipt after; nothing in the queue is ever removed
// or rewritten, and a refusal leaves the queue as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/process.h"
#include "base/sha256.h"
#include "support/agent.h"
#include "support/faults.h"
#include "support/small_fs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AgentHome;
using testing_support::FileSizeLimit;
using testing_support::KillAt;
using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kRecipe =
    R"({"version":1,"id":"net/retry-backoff","kind":"pattern","title":"Retry with backoff",)"
    R"("intent":"Retry transient failures with jittered exponential backoff",)"
    R"("implementation":["Double the delay after each failure"],"gotchas":["Cap the delay"],)"
    R"("validation":["Inject failures in a test"],"docs":[{"url":"https://docs.example.org/retry",)"
    R"("type":"guide","package":"retry","version":"1.0","checked_version":"1.0",)"
    R"("checked_at":"2026-01-01"}]})";
const std::string kCandidate = R"({"recipe":)" + kRecipe + R"(,"client_reviewed":true})";
// The queued form: compact, keys in order, with the status the checks add.
const std::string kDocument =
    R"({"docs":[{"checked_at":"2026-01-01","checked_version":"1.0","package":"retry",)"
    R"("type":"guide","url":"https://docs.example.org/retry","version":"1.0"}],)"
    R"("gotchas":["Cap the delay"],"id":"net/retry-backoff",)"
    R"("implementation":["Double the delay after each failure"],)"
    R"("intent":"Retry transient failures with jittered exponential backoff","kind":"pattern",)"
    R"("status":"generated","title":"Retry with backoff","validation":["Inject failures in a test"],)"
    R"("version":1})";
const std::string kDigest = base::Sha256Hex(kDocument);
const std::string kMarker = "inspect registry before any manual recovery\n";
const std::string kReceipt = "published\n";
const std::string kExclusive = "cannot exclusively create private artifact";
const std::string kFile = std::to_string(S_IFREG | 0600) + " ";

std::string PrepareResult(const std::string& mode) {
  return R"({"digest":")" + kDigest + R"(","mode":")" + mode +
         R"(","privacy":"client-reviewed; checks do not prove anonymity","recipe":)" + kDocument +
         R"(,"status":"prepared"})" + "\n";
}

class PrivateQueue : public ::testing::Test, public AgentHome {
 protected:
  PrivateQueue() {
    WriteStandIn(R"(echo '{"published": true, "ref": "recipe://net/retry-backoff@1"}')");
  }

  void Prepared() {
    auto r = Agent({"prepare"}, {}, kCandidate);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, PrepareResult("manual"));
  }
  std::string candidate_path() const { return queue + "/" + kDigest + ".json"; }
  void ClearQueue() const {
    for (const auto& e : fs::directory_iterator(queue)) fs::remove_all(e.path());
  }
  std::string Shared() const {
    return R"({"digest":")" + kDigest +
           R"(","result":{"published":true,"ref":"recipe://net/retry-backoff@1"},"status":"shared"})" +
           "\n";
  }
};

TEST_F(PrivateQueue, PrepareKeepsTheDocumentUnderItsDigest) {
  Prepared();
  EXPECT_EQ(Queue(), (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument}}));
  struct stat first;
  ASSERT_EQ(::stat(candidate_path().c_str(), &first), 0);
  // Again, with the members in another order and in hook mode: the same digest, and
  // the file is left as it was.
  WriteConfig("hook");
  const std::string reordered = R"({"client_reviewed":true,"recipe":)" + kRecipe + "}";
  auto r = Agent({"prepare", "ignored"}, {}, reordered);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, PrepareResult("hook"));
  struct stat second;
  ASSERT_EQ(::stat(candidate_path().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  EXPECT_EQ(Queue(), (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument}}));
  EXPECT_EQ(Recorded("args"), "");  // nothing leaves the machine
}

// Whatever stands at the candidate's name without being its whole private file (left
// by a crash, a full disk or another program) is replaced by the whole file, which
// then shares; a link is replaced, not followed.
TEST_F(PrivateQueue, PrepareMendsWhatIsNotTheCandidate) {
  ASSERT_EQ(Agent({"bogus"}).status, 1);  // creates the queue
  const std::string outside = tmp.path() + "/outside";
  std::string spaced = kDocument;
  spaced.insert(1, " ");
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"empty", [&] { WriteFile(candidate_path(), "", 0600); }},
      {"cut short", [&] { WriteFile(candidate_path(), kDocument.substr(0, 200), 0600); }},
      {"same value, other bytes", [&] { WriteFile(candidate_path(), spaced, 0600); }},
      {"not private", [&] { WriteFile(candidate_path(), kDocument, 0644); }},
      {"link to the document",
       [&] {
         WriteFile(outside, kDocument, 0600);
         fs::create_symlink(outside, candidate_path());
       }},
      {"pipe", [&] { ASSERT_EQ(::mkfifo(candidate_path().c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    c.make();
    auto r = Agent({"prepare"}, {}, kCandidate);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, PrepareResult("manual")) << c.name;
    EXPECT_EQ(Queue(), (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument}}))
        << c.name;
    r = Agent({"share", kDigest});
    EXPECT_EQ(r.out, Shared()) << c.name << ": " << r.err;
    ClearQueue();
  }
  EXPECT_EQ(ReadFile(outside), kDocument);

  // A directory cannot be replaced: prepare fails and leaves it.
  fs::create_directory(candidate_path());
  EXPECT_AGENT_FAILS(Agent({"prepare"}, {}, kCandidate), kExclusive);
  EXPECT_TRUE(fs::is_empty(candidate_path()));
  EXPECT_EQ(Queue().size(), 1u);
}

TEST_F(PrivateQueue, RefusedCandidatesWriteNothing) {
  const std::string kScreen =
      "private identifier or invalid text; generalize locally before sharing";
  std::string title = kCandidate;
  title.replace(title.find("Retry with backoff"), 5, "ACME!");
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"", "invalid JSON"},
      {"{} {}", "invalid JSON"},
      {"[]", "candidate must be an object"},
      {"null", "candidate must be an object"},
      {R"({"recipe":)" + kRecipe + R"(,"client_reviewed":"true"})",
       "candidate requires only recipe and client_reviewed=true after local semantic review"},
      {title, kScreen},
      {std::string(65537, ' '), "candidate exceeds 64KiB"},
  };
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  for (const Case& c : cases) {
    EXPECT_AGENT_FAILS(Agent({"prepare"}, {}, c.input), c.message);
    EXPECT_TRUE(Queue().empty()) << c.message;
  }
  // Exactly 64 KiB of input is read and parsed.
  std::string padded = kCandidate + std::string(65536 - kCandidate.size(), ' ');
  auto r = Agent({"prepare"}, {}, padded);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PrivateQueue, ShareRunsThePublishOnceAndKeepsEveryFile) {
  Prepared();
  auto r = Agent({"share", kDigest, "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Shared());
  EXPECT_EQ(Recorded("args"), "publish\n" + candidate_path() + "\n--json\n--timeout\n10s\n");
  const std::map<std::string, std::string> shared{{kDigest + ".json", kFile + kDocument},
                                                  {kDigest + ".attempt", kFile + kMarker},
                                                  {kDigest + ".receipt", kFile + kReceipt}};
  EXPECT_EQ(Queue(), shared);

  // Shared already: no client run, no new file.
  ForgetRecords();
  r = Agent({"share", kDigest});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"digest":")" + kDigest +
                       R"(","status":"already_shared"})"
                       "\n");
  EXPECT_EQ(Recorded("args"), "");
  EXPECT_EQ(Queue(), shared);

  // The checks run again first: a private term added since then refuses the share.
  WriteConfig("manual", "https://registry.example", R"(["acme","jittered"])");
  EXPECT_AGENT_FAILS(Agent({"share", kDigest}),
                     "private identifier or invalid text; generalize locally before sharing");
  EXPECT_EQ(Queue(), shared);
}

TEST_F(PrivateQueue, RefusedSharesWriteNothing) {
  Prepared();
  const auto prepared = Queue();
  const std::string kExact = "share requires the exact prepared SHA-256 digest";
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  const std::string zeros(64, '0');
  struct Case {
    std::string digest;
    std::string message;
  } cases[] = {
      {upper == kDigest ? "A" + kDigest.substr(1) : upper, kExact},
      {kDigest.substr(1), kExact},
      {kDigest + "0", kExact},
      {"g" + kDigest.substr(1), kExact},
      {"", kExact},
      {zeros, "local file unavailable"},
  };
  for (const Case& c : cases) {
    EXPECT_AGENT_FAILS(Agent({"share", c.digest}), c.message);
    EXPECT_EQ(Queue(), prepared) << c.digest;
  }
  EXPECT_EQ(Recorded("args"), "");
}

TEST_F(PrivateQueue, ShareProvesTheStoredFileUnchanged) {
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  const std::string array = R"(["not","a","candidate"])";
  const std::string array_digest = base::Sha256Hex(array);
  std::string changed = kDocument;
  changed.replace(changed.find("Cap the delay"), 3, "Set");
  std::string spaced = kDocument;
  spaced.insert(1, " \n");
  struct Case {
    std::string name;
    std::string content;
    int mode;
    std::string message;  // "" when it is shared
  } cases[] = {
      {kDigest, changed, 0600, "candidate changed since preview"},
      {kDigest, "{", 0600, "invalid JSON"},
      {kDigest, kDocument, 0644, "local configuration and candidates must be private (chmod 600)"},
      {array_digest, array, 0600, "invalid candidate"},
      // White space and member order do not change the digest of the parsed value.
      {kDigest, spaced, 0600, ""},
  };
  for (const Case& c : cases) {
    const std::string path = queue + "/" + c.name + ".json";
    WriteFile(path, c.content, c.mode);
    const auto before = Queue();
    auto r = Agent({"share", c.name});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, Shared());
      EXPECT_EQ(ReadFile(path), c.content);
    } else {
      EXPECT_AGENT_FAILS(r, c.message);
      EXPECT_EQ(Queue(), before) << c.message;
    }
    fs::remove(path);
  }
}

TEST_F(PrivateQueue, FailedPublishLeavesTheMarker) {
  Prepared();
  WriteStandIn("echo 'publish refused: acme' >&2; exit 1");
  EXPECT_AGENT_FAILS(
      Agent({"share", kDigest}),
      "registry operation failed; check credentials, recipe validity and connectivity");
  const std::map<std::string, std::string> attempted{{kDigest + ".json", kFile + kDocument},
                                                     {kDigest + ".attempt", kFile + kMarker}};
  EXPECT_EQ(Queue(), attempted);
  // Until the user removes the marker, no second attempt runs the client.
  ForgetRecords();
  WriteStandIn(R"(echo '{}')");
  EXPECT_AGENT_FAILS(Agent({"share", kDigest}), kExclusive);
  EXPECT_EQ(Recorded("args"), "");
  EXPECT_EQ(Queue(), attempted);
}

// Eight processes share one digest at the same moment: one creates the marker and
// publishes, the other seven stop at the marker. The publishing client waits until
// the seven have ended, so none of them can see a receipt instead.
TEST_F(PrivateQueue, ConcurrentSharesPublishOnce) {
  Prepared();
  WriteStandIn(
      "echo run >> \"$r/runs\"\n"
      "i=0; while [ ! -e \"$r/release\" ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
      R"(echo '{"published": true, "ref": "recipe://net/retry-backoff@1"}')");
  constexpr int kProcesses = 8;
  const std::vector<std::string> env{"HOME=" + home};
  const std::vector<std::string> args{"share", kDigest};
  std::vector<base::Child> children;
  std::vector<int> outs, errs;
  for (int i = 0; i < kProcesses; ++i) {
    outs.push_back(::open((tmp.path() + "/out" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    errs.push_back(::open((tmp.path() + "/err" + std::to_string(i)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  for (int i = 0; i < kProcesses; ++i) {
    base::SpawnOptions o;
    o.env = env;
    o.stdout_fd = outs[i];
    o.stderr_fd = errs[i];
    auto child = base::Spawn(TOVO_AGENT_BIN, args, o);
    ASSERT_TRUE(child);
    children.push_back(std::move(*child));
  }
  std::vector<std::optional<base::ExitStatus>> ended(kProcesses);
  bool released = false;
  for (int done = 0; done < kProcesses;) {
    for (int i = 0; i < kProcesses; ++i) {
      if (ended[i]) continue;
      auto s = children[i].TryWait();
      ASSERT_TRUE(s);
      if (*s) {
        ended[i] = *s;
        ++done;
      }
    }
    if (done == kProcesses - 1 && !released) {
      WriteFile(record + "/release", "");
      released = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int published = 0;
  for (int i = 0; i < kProcesses; ++i) {
    ::close(outs[i]);
    ::close(errs[i]);
    const std::string out = ReadFile(tmp.path() + "/out" + std::to_string(i));
    const std::string err = ReadFile(tmp.path() + "/err" + std::to_string(i));
    if (ended[i]->Success()) {
      ++published;
      EXPECT_EQ(out, Shared());
    } else {
      EXPECT_EQ(ended[i]->code, 1);
      EXPECT_EQ(out, "");
      EXPECT_EQ(err, "tovo-agent: " + kExclusive + "\n");
    }
  }
  EXPECT_EQ(published, 1);
  EXPECT_EQ(Recorded("runs"), "run\n");
  EXPECT_EQ(Queue(),
            (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument},
                                                {kDigest + ".attempt", kFile + kMarker},
                                                {kDigest + ".receipt", kFile + kReceipt}}));
}

// Killed at a chosen system call while it writes a queue file: prepare leaves no
// candidate, share no marker (and runs no client), and the retry succeeds.
TEST_F(PrivateQueue, KilledWritesLeaveNothingToBlockTheRetry) {
  if (::access(testing_support::kStrace, X_OK) != 0) GTEST_SKIP() << "strace unavailable";
  struct Case {
    std::string command;
    std::string syscall;
  };
  const Case cases[] = {
      {"prepare", "write"}, {"prepare", "fsync"}, {"prepare", "renameat"},
      {"share", "write"},   {"share", "fsync"},   {"share", "linkat"},
  };
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  for (const Case& c : cases) {
    const std::string what = c.command + " killed at " + c.syscall;
    ClearQueue();
    ForgetRecords();
    if (c.command == "share") Prepared();
    const auto before = Queue();
    auto r = c.command == "share" ? AgentThrough(KillAt(c.syscall), {"share", kDigest})
                                  : AgentThrough(KillAt(c.syscall), {"prepare"}, {}, kCandidate);
    EXPECT_EQ(r.status, 128 + SIGKILL) << what << ": " << r.err;
    // Nothing new but, at most, a hidden temporary file.
    auto after = Queue();
    std::erase_if(after, [](const auto& e) { return e.first.starts_with(".tovo-agent-"); });
    EXPECT_EQ(after, before) << what;
    EXPECT_EQ(Recorded("args"), "") << what;

    if (c.command == "prepare") Prepared();
    r = Agent({"share", kDigest});
    EXPECT_EQ(r.out, Shared()) << what << ": " << r.err;
  }
}

// Out of space: a file-size limit swept across the candidate's size (and, where the
// test may mount one, a full file system). A prepare that cannot write the candidate
// whole leaves no file, and the retry once there is room prepares and shares.
TEST_F(PrivateQueue, PrepareOutOfSpaceLeavesNoCandidate) {
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  for (std::size_t limit : {kDocument.size() - 1, kDocument.size(), kDocument.size() + 1}) {
    ClearQueue();
    auto r = AgentThrough(FileSizeLimit(limit), {"prepare"}, {}, kCandidate);
    if (limit < kDocument.size()) {
      EXPECT_AGENT_FAILS(r, "cannot save private artifact");
      EXPECT_TRUE(Queue().empty()) << limit;
      Prepared();
    } else {
      EXPECT_EQ(r.out, PrepareResult("manual")) << limit << ": " << r.err;
    }
    EXPECT_EQ(Queue(), (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument}}))
        << limit;
  }

  ClearQueue();
  testing_support::SmallFs small(queue, 65536);
  if (!small.mounted()) return;
  small.Fill("filler");
  EXPECT_AGENT_FAILS(Agent({"prepare"}, {}, kCandidate), "cannot save private artifact");
  EXPECT_EQ(Queue().size(), 1u);
  fs::remove(queue + "/filler");
  Prepared();
  auto r = Agent({"share", kDigest});
  EXPECT_EQ(r.out, Shared()) << r.err;
}

// A marker that cannot be written whole (a file-size limit one byte short of it, or a
// full file system) leaves no marker and runs no client; the retry publishes.
TEST_F(PrivateQueue, ShareWithoutRoomForTheMarkerRunsNoClient) {
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  testing_support::SmallFs small(queue, 65536);
  Prepared();
  const auto prepared = Queue();
  if (small.mounted()) small.Fill("filler");
  auto r = small.mounted() ? Agent({"share", kDigest})
                           : AgentThrough(FileSizeLimit(kMarker.size() - 1), {"share", kDigest});
  EXPECT_AGENT_FAILS(r, "cannot save private artifact");
  auto after = Queue();
  after.erase("filler");
  EXPECT_EQ(after, prepared);
  EXPECT_EQ(Recorded("args"), "");

  if (small.mounted()) fs::remove(queue + "/filler");
  r = Agent({"share", kDigest});
  EXPECT_EQ(r.out, Shared()) << r.err;
}

// The candidate grows, or a pipe takes its place, right after share has checked it:
// the grown file is refused, not read whole, and the pipe never stalls the read.
TEST_F(PrivateQueue, ShareReadsTheFileItChecked) {
  Prepared();
  std::map<std::string, std::string> env{{"LD_PRELOAD", TOVO_PRELOAD_DIR "/libstat_swap.so"},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                         {"TOVO_SWAP_STAT", candidate_path()}};
  env["TOVO_SWAP_ACTION"] = "grow";
  EXPECT_AGENT_FAILS(Agent({"share", kDigest}, env), "expected bounded regular file");
  EXPECT_EQ(Recorded("args"), "");

  ClearQueue();
  Prepared();
  env["TOVO_SWAP_ACTION"] = "fifo";
  testing_support::ProcessOptions o;
  o.env = env;
  o.env.emplace("HOME", home);
  o.signal = SIGKILL;
  o.signal_after_ms = 5000;  // a read stalled on the pipe ends here
  auto r = testing_support::RunProcess(TOVO_AGENT_BIN, {"share", kDigest}, o);
  EXPECT_EQ(r.out, Shared()) << r.err;
  struct stat st;
  ASSERT_EQ(::lstat(candidate_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Where the file system has no unnamed temporary files, named ones take their place:
// each write still appears only whole, and none of them is left behind.
TEST_F(PrivateQueue, NamedTemporaryFilesWhereUnnamedOnesAreMissing) {
  const std::map<std::string, std::string> env{{"LD_PRELOAD", TOVO_PRELOAD_DIR "/libno_tmpfile.so"},
                                               {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  WriteFile(candidate_path(), kDocument.substr(0, 100), 0600);
  auto r = Agent({"prepare"}, env, kCandidate);
  EXPECT_EQ(r.out, PrepareResult("manual")) << r.err;
  r = Agent({"share", kDigest}, env);
  EXPECT_EQ(r.out, Shared()) << r.err;
  EXPECT_EQ(Queue(),
            (std::map<std::string, std::string>{{kDigest + ".json", kFile + kDocument},
                                                {kDigest + ".attempt", kFile + kMarker},
                                                {kDigest + ".receipt", kFile + kReceipt}}));
  // Killed half-way, a named temporary file stays; it blocks nothing.
  ClearQueue();
  r = AgentThrough(KillAt("write"), {"prepare"}, env, kCandidate);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
  auto left = Queue();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->first.starts_with(".tovo-agent-")) << left.begin()->first;
  Prepared();
}

// Whether the process `pid` has a file open below `dir`.
bool HoldsFileBelow(pid_t pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(e.path(), link_ec).string().starts_with(dir + "/")) return true;
  }
  return false;
}

// A prepare held up just before it writes the candidate (strace delays that write):
// meanwhile a second prepare of the same candidate writes its own whole file instead
// of answering over an empty one, and the candidate shares at once.
TEST_F(PrivateQueue, ConcurrentPrepareNeverAnswersEarly) {
  if (::access(testing_support::kStrace, X_OK) != 0) GTEST_SKIP() << "strace unavailable";
  ASSERT_EQ(Agent({"bogus"}).status, 1);
  WriteFile(tmp.path() + "/candidate", kCandidate, 0600);
  const int in = ::open((tmp.path() + "/candidate").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((tmp.path() + "/slow-out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // LeakSanitizer cannot run under a tracer: a sanitizer build leaves its check out.
  const std::vector<std::string> env{"HOME=" + home, "ASAN_OPTIONS=detect_leaks=0"};
  base::SpawnOptions o;
  o.env = env;
  o.stdin_fd = in;
  o.stdout_fd = out;
  const std::vector<std::string> args{"-qq",
                                      "-o",
                                      "/dev/null",
                                      "-e",
                                      "trace=write",
                                      "-e",
                                      "inject=write:delay_enter=3000000:when=1",
                                      TOVO_AGENT_BIN,
                                      "prepare"};
  auto slow = base::Spawn(testing_support::kStrace, args, o);
  ASSERT_TRUE(slow);
  ::close(in);
  ::close(out);
  // The traced companion is strace's only child; wait until it holds its new file.
  const std::string children =
      "/proc/" + std::to_string(slow->pid()) + "/task/" + std::to_string(slow->pid()) + "/children";
  bool holding = false;
  for (int i = 0; i < 1000 && !holding; ++i) {
    const std::string pids = fs::exists(children) ? ReadFile(children) : "";
    holding = !pids.empty() && HoldsFileBelow(std::stoi(pids), queue);
    if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(holding);

  Prepared();
  auto r = Agent({"share", kDigest});
  EXPECT_EQ(r.out, Shared()) << r.err;
  auto ended = slow->Wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->Success());
  EXPECT_EQ(ReadFile(tmp.path() + "/slow-out"), PrepareResult("manual"));
  EXPECT_EQ(ReadFile(candidate_path()), kDocument);
}

}  // namespace
