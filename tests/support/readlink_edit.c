// Preloaded into tovo-agent by the install tests: when the installer first looks up
// its own executable (after it planned the host files, before it rechecks them),
// the file TOVO_EDIT_FILE is changed as a running coding agent might change it:
// given the bytes TOVO_EDIT_BYTES when that is set, removed when it is not. With
// TOVO_EXE_UNKNOWN set the look-up fails instead, as where /proc is not mounted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int edited = 0;

static void MaybeEdit(const char* path) {
  const char* file = getenv("TOVO_EDIT_FILE");
  const char* bytes = getenv("TOVO_EDIT_BYTES");
  if (edited || !file || strcmp(path, "/proc/self/exe") != 0) return;
  edited = 1;
  if (!bytes) {
    unlink(file);
    return;
  }
  FILE* f = fopen(file, "w");
  if (!f) return;
  fputs(bytes, f);
  fclose(f);
}

ssize_t readlink(const char* path, char* buf, size_t size) {
  static ssize_t (*real)(const char*, char*, size_t);
  if (!real) real = (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
  if (getenv("TOVO_EXE_UNKNOWN") && strcmp(path, "/proc/self/exe") == 0) {
    errno = ENOENT;
    return -1;
  }
  MaybeEdit(path);
  return real(path, buf, size);
}
