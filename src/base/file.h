// File descriptors and file input and output: an owning descriptor, EINTR-safe full
// reads and writes, exclusive creation, directory-relative opening that never follows
// a link, and lexical path helpers. A failure's Error keeps the errno value as
// sys_errno, for the caller's own text.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// Owns one file descriptor and closes it when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int Release();
  // Closes now and reports a failed close; the descriptor is gone either way.
  Status Close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added.
Result<Fd> Open(const std::string& path, int flags, mode_t mode = 0);

// Creates `path` for writing with `mode`; fails with EEXIST when anything (a link
// included) is in its place.
Result<Fd> CreateExclusive(const std::string& path, mode_t mode);

// Opens `relative` below the directory `dir_fd` one component at a time: every
// directory on the way with O_DIRECTORY | O_NOFOLLOW, the last component with
// `flags` | O_NOFOLLOW. Empty and "." components are skipped; an absolute path or a
// ".." component fails with EINVAL. A link anywhere fails (ELOOP or ENOTDIR).
Result<Fd> OpenBeneath(int dir_fd, std::string_view relative, int flags, mode_t mode = 0);

// The directory `relative` below `dir_fd`, opened as OpenBeneath does.
Result<Fd> OpenDirectoryBeneath(int dir_fd, std::string_view relative);

// mkdirat(2): the directory `name` (one component) in `dir_fd`.
Status MakeDirectoryAt(int dir_fd, std::string_view name, mode_t mode);

// Writes all of `data`, retrying after EINTR; a write that makes no progress fails
// with EIO.
Status WriteAll(int fd, std::string_view data);

// One read(2) of at most `size` bytes into `buf`, retried after EINTR: the number of
// bytes read, 0 at the end of the file.
Result<std::size_t> ReadSome(int fd, char* buf, std::size_t size);

// Reads to the end of the file, retrying after EINTR.
Result<std::string> ReadAll(int fd);

// Reads until the end of the file or until `limit` bytes are read, whichever comes
// first, retrying after EINTR. Callers that must tell "exactly at the bound" from
// "beyond it" pass one byte more than they accept.
Result<std::string> ReadUpTo(int fd, std::size_t limit);

// Flushes the file's data and metadata to the device (a full flush where the
// system has one).
Status Sync(int fd);

// How WriteWholeAt gives a finished file its name.
enum class Placement {
  kNew,      // linked under the name; fails with EEXIST when anything is there
  kReplace,  // renamed over whatever file or link is there
};

// A temporary file's name: `prefix`, the process id, "-", the wall-clock
// nanoseconds since the Unix epoch, then "-" and a count after a clash, and `suffix`.
struct TempName {
  std::string_view prefix;
  std::string_view suffix;
};

// The step at which WriteWholeAt failed, with the errno value.
struct WholeWriteError {
  enum Step {
    kCreate,  // no temporary file could be made
    kWrite,   // writing or syncing it failed
    kMode,    // setting `mode` failed
    kPlace,   // the link or rename to `name` failed
  } step;
  int error;
};

// Writes `bytes` to a new file in the directory `dir_fd`, created with mode 0600,
// sets `mode` when it differs, syncs it and only then puts it at `name` as
// `placement` says, so that `name` never shows part of the bytes. The file has no
// name while it is written (O_TMPFILE); where the file system has no unnamed files,
// and between the link and the rename of kReplace, it is named by `temp`, a name
// taken afresh after a clash. A failure removes whatever the call created; a
// process killed on the way leaves at most that named temporary file behind.
std::expected<void, WholeWriteError> WriteWholeAt(int dir_fd, std::string_view name,
                                                  std::string_view bytes, mode_t mode,
                                                  Placement placement, TempName temp);

// `dir` and `name` joined by one "/": none is added after a `dir` that ends in "/",
// and an empty `dir` stands for the root.
std::string JoinPath(std::string_view dir, std::string_view name);

// The directory part of a path: everything before the last "/", trailing slashes
// removed ("/" for a file in the root), or "" when the path has no "/".
std::string ParentDir(std::string_view path);

// Lexical clean-up: no empty or "." components, ".." folded where it can be ("."
// for a path that cleans away).
std::string CleanPath(std::string_view path);

// Whether `name` (one component) in `dir_fd` is a symbolic link; the link is not
// followed.
Result<bool> IsLinkAt(int dir_fd, std::string_view name);

// The components of `path` split at "/", empty and "." ones left out ("..", when
// present, is kept for the caller to judge).
std::vector<std::string> PathComponents(std::string_view path);

// fstatat(2) of `name` (one component) in `dir_fd`: the link itself when it is one.
Result<struct stat> StatAt(int dir_fd, std::string_view name);

// flock(2): an exclusive lock on the open file `fd` refers to, held until every
// descriptor of that open file is closed, whichever process holds them. With `wait`
// false, a lock held through another open fails with EWOULDBLOCK at once.
Status LockExclusive(int fd, bool wait);

// fchmod(2): sets the permission bits of an open file exactly.
Status SetMode(int fd, mode_t mode);

// renameat(2) within the directory `dir_fd`: `from` replaces `to`.
Status RenameAt(int dir_fd, std::string_view from, std::string_view to);

// renameat2(2) with RENAME_EXCHANGE within the directory `dir_fd`: `a` and `b`
// trade places in one step; both must exist (ENOENT otherwise). A file system that
// cannot exchange fails with EINVAL, a kernel without the call with ENOSYS.
Status ExchangeAt(int dir_fd, std::string_view a, std::string_view b);

// unlinkat(2): removes the file `name` in `dir_fd`, or with `directory` the empty
// directory `name`.
Status RemoveAt(int dir_fd, std::string_view name, bool directory);

// The status of `path` itself, a symbolic link not followed (lstat(2)).
Result<struct stat> LinkStatus(const std::string& path);

// The status of what `path` names, symbolic links followed (stat(2)).
Result<struct stat> PathStatus(const std::string& path);

// The target of the symbolic link `path`, as written (readlink(2)).
Result<std::string> LinkTarget(const std::string& path);

// The current directory with every link resolved (getcwd(3)), however long.
Result<std::string> CurrentDirectory();

// mkdir(2) of `path` with `mode`; unlink(2) of the file `path`.
Status MakeDirectory(const std::string& path, mode_t mode);
Status RemoveFile(const std::string& path);

// The status of an open file (fstat(2)).
Result<struct stat> StatusOf(int fd);

// The absolute path with every link, "." and ".." resolved (realpath(3)); the path
// must exist.
Result<std::string> CanonicalPath(const std::string& path);

// Opens the absolute directory `path` from the root one component at a time, never
// following a link, and creates each missing component with `mode` on the way.
Result<Fd> MakeDirectories(std::string_view path, mode_t mode);

// The whole content of the regular file at `path` (links followed). The file is
// opened with O_NONBLOCK, so a pipe or device in its place never stalls the open;
// anything but a regular file fails with EINVAL.
Result<std::string> ReadRegularFile(const std::string& path);

// The path of the running program's own executable file (/proc/self/exe).
Result<std::string> ExecutablePath();

// Waits at most `timeout_ms` for `a` or `b` to become readable (poll(2)); a
// negative descriptor is passed over, so with neither this is a plain sleep.
void AwaitReadable(int a, int b, int timeout_ms);

// One line from `fd`, up to and including its line feed, read one byte at a time so
// that nothing after it is consumed; at the end of input what was read ("" at once).
Result<std::string> ReadLine(int fd);

}  // namespace base
