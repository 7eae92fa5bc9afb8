/* A stand-in registry client for the MCP benchmark: prints one fixed search answer
   at once, whatever its arguments. */
#include <unistd.h>

int main(void) {
  static const char answer[] =
      "{\n  \"hits\": [\n    {\n      \"key\": \"http/retry-backoff@2\",\n"
      "      \"title\": \"Retry with exponential backoff\"\n    }\n  ]\n}\n";
  return write(1, answer, sizeof answer - 1) == (ssize_t)(sizeof answer - 1) ? 0 : 1;
}
