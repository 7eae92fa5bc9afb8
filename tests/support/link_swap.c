// Preloaded into tovo by the pull tests: just before the process first creates a
// file, the directory TOVO_SWAP_DIR is moved aside and a symbolic link to
// TOVO_SWAP_TARGET takes its place, as a hostile local process racing the pull
// would do after its checks.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int swapped = 0;

// Whether an open with `flags` creates a file (and so takes a mode argument).
static int Creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

static void MaybeSwap(int flags) {
  const char* dir = getenv("TOVO_SWAP_DIR");
  const char* target = getenv("TOVO_SWAP_TARGET");
  if (swapped || !dir || !target || !Creates(flags)) return;
  swapped = 1;
  char moved[4096];
  snprintf(moved, sizeof moved, "%s.moved", dir);
  if (rename(dir, moved) == 0) symlink(target, dir);
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = Creates(flags) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  MaybeSwap(flags);
  return real(path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = Creates(flags) ? va_arg(ap, mode_t) : 0;
  va_end(ap);
  MaybeSwap(flags);
  return real(dir_fd, path, flags, mode);
}
