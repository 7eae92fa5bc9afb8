/* The floor for the MCP benchmark: answers every line at once with one fixed
   result, doing nothing else, so that it costs only the pipes. */
#include <string.h>
#include <unistd.h>

int main(void) {
  static const char reply[] = "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  char buf[65536];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    for (char* p = buf; (p = memchr(p, '\n', (size_t)(buf + n - p))) != NULL; ++p) {
      if (write(1, reply, sizeof reply - 1) != (ssize_t)(sizeof reply - 1)) return 1;
    }
  }
}
