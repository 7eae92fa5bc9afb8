// Preloaded into a program by the tests to make one call go wrong, as a failing disk,
// a network file system or a kill at the worst moment would:
//   TOVO_FAIL_CALL    the calls that count, separated by commas: "fchmod" and
//                     "close" (on a descriptor whose file's path contains
//                     TOVO_FAIL_PATH), "rename" (rename, renameat, renameat2) and
//                     "unlink" (unlink, unlinkat)
//   TOVO_FAIL_NTH     which counted call goes wrong, from 1 (default 1)
//   TOVO_FAIL_SIGNAL  when set, that call is not failed: the process sends itself
//                     this signal just before it, and the call goes ahead if the
//                     process lives on; otherwise the call fails with EIO
//   TOVO_NO_EXCHANGE  when set, renameat2 with RENAME_EXCHANGE fails with EINVAL, as
//                     on a file system that cannot exchange (such calls do not count)
// A failing close still releases the descriptor, as close(2) does. Every other call
// goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int done = 0;
static long counted = 0;

// Whether `call` is in the list TOVO_FAIL_CALL.
static int Listed(const char* call) {
  const char* list = getenv("TOVO_FAIL_CALL");
  if (!list) return 0;
  const size_t n = strlen(call);
  for (const char* p = list; *p;) {
    const char* end = strchr(p, ',');
    const size_t len = end ? (size_t)(end - p) : strlen(p);
    if (len == n && strncmp(p, call, n) == 0) return 1;
    if (!end) break;
    p = end + 1;
  }
  return 0;
}

// Whether the file open as `fd` has a path that contains TOVO_FAIL_PATH.
static int PathMatches(int fd) {
  const char* part = getenv("TOVO_FAIL_PATH");
  if (!part) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return strstr(path, part) != NULL;
}

// Counts a call of `call` (on `fd`, or -1 for a call on names) and tells whether it
// is to fail; with TOVO_FAIL_SIGNAL the signal is sent here and 0 returned.
static int Fails(const char* call, int fd) {
  if (done || !Listed(call)) return 0;
  if (fd >= 0 && !PathMatches(fd)) return 0;
  const char* nth = getenv("TOVO_FAIL_NTH");
  if (++counted != (nth ? atol(nth) : 1)) return 0;
  done = 1;
  const char* sig = getenv("TOVO_FAIL_SIGNAL");
  if (sig) {
    kill(getpid(), atoi(sig));
    return 0;
  }
  return 1;
}

// The next definition of `fn`, looked up once.
#define REAL(fn)               \
  static __typeof__(&fn) real; \
  if (!real) real = (__typeof__(&fn))dlsym(RTLD_NEXT, #fn)

int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  if (Fails("fchmod", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, mode);
}

int close(int fd) {
  REAL(close);
  if (Fails("close", fd)) {
    real(fd);
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (Fails("rename", -1)) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  REAL(renameat);
  if (Fails("rename", -1)) {
    errno = EIO;
    return -1;
  }
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  REAL(renameat2);
  if ((flags & RENAME_EXCHANGE) && getenv("TOVO_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  if (Fails("rename", -1)) {
    errno = EIO;
    return -1;
  }
  return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  REAL(unlink);
  if (Fails("unlink", -1)) {
    errno = EIO;
    return -1;
  }
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  if (Fails("unlink", -1)) {
    errno = EIO;
    return -1;
  }
  return real(dir, path, flags);
}
