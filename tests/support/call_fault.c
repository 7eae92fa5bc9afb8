// Preloaded into a program by the tests: the call TOVO_FAIL_CALL ("fchmod" or
// "close") fails with EIO on the first descriptor whose file's path contains
// TOVO_FAIL_PATH, as a failing disk or a network file system can make them fail.
// A failing close still releases the descriptor, as close(2) does. Every other
// call goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failed = 0;

// Whether this call on `fd` is the one to fail.
static int Fails(const char* call, int fd) {
  const char* which = getenv("TOVO_FAIL_CALL");
  const char* part = getenv("TOVO_FAIL_PATH");
  if (failed || !which || !part || strcmp(which, call) != 0) return 0;
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  if (strstr(path, part) == NULL) return 0;
  failed = 1;
  return 1;
}

int fchmod(int fd, mode_t mode) {
  static int (*real)(int, mode_t);
  if (!real) real = (int (*)(int, mode_t))dlsym(RTLD_NEXT, "fchmod");
  if (Fails("fchmod", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, mode);
}

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (Fails("close", fd)) {
    real(fd);
    errno = EIO;
    return -1;
  }
  return real(fd);
}
