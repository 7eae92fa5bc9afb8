// Preloaded into a program by the tests: lstat of the path TOVO_FAIL_LSTAT fails
// with EIO, as a failing disk or a racing process could make it; every other call
// goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int lstat(const char* path, struct stat* st) {
  static int (*real)(const char*, struct stat*);
  if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
  const char* failing = getenv("TOVO_FAIL_LSTAT");
  if (failing && strcmp(path, failing) == 0) {
    errno = EIO;
    return -1;
  }
  return real(path, st);
}
