// Preloaded into tovo-agent by the tests: right after the program first takes the
// status of the file TOVO_SWAP_STAT (by its path, or by a descriptor open on it),
// that file is changed as a racing local process would change it after the check:
// with TOVO_SWAP_ACTION "grow" 70,000 spaces are appended to it, with "fifo" a
// named pipe is renamed into its place. Every call returns what it really found.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int swapped = 0;

static void Swap(void) {
  const char* path = getenv("TOVO_SWAP_STAT");
  const char* action = getenv("TOVO_SWAP_ACTION");
  swapped = 1;
  if (strcmp(action, "grow") == 0) {
    FILE* f = fopen(path, "a");
    if (!f) return;
    for (int i = 0; i < 70000; ++i) fputc(' ', f);
    fclose(f);
  } else if (strcmp(action, "fifo") == 0) {
    char fifo[PATH_MAX];
    snprintf(fifo, sizeof fifo, "%s.fifo", path);
    if (mkfifo(fifo, 0600) == 0) rename(fifo, path);
  }
}

// Whether `path` is the watched file and the change is still to come.
static int Watched(const char* path) {
  const char* watched = getenv("TOVO_SWAP_STAT");
  return !swapped && watched && getenv("TOVO_SWAP_ACTION") && strcmp(path, watched) == 0;
}

static int WatchedFd(int fd) {
  char link[64];
  char path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return Watched(path);
}

int lstat(const char* path, struct stat* st) {
  static int (*real)(const char*, struct stat*);
  if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
  const int r = real(path, st);
  if (r == 0 && Watched(path)) Swap();
  return r;
}

int fstat(int fd, struct stat* st) {
  static int (*real)(int, struct stat*);
  if (!real) real = (int (*)(int, struct stat*))dlsym(RTLD_NEXT, "fstat");
  const int r = real(fd, st);
  if (r == 0 && WatchedFd(fd)) Swap();
  return r;
}
