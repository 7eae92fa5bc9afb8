// A registry stand-in for the import benchmark: it answers every request with a
// small fixed import report, reading the request body in large blocks (the test
// registry's HTTP library reads 4 KiB at a time, which would dominate an upload of
// 16 MiB). Listens on a free loopback port, prints it, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loopback_listener.h"

namespace {

const std::string kReport =
    R"({"data":{"profile":"reference_import/lorekeep-lessons-v1","dry_run":true,)"
    R"("complete":false,"items":[],"closures":[]}})";

// Reads one request and answers it; false when the connection gave out first.
bool Serve(int fd) {
  std::vector<char> buf(1 << 20);
  std::string head;
  std::size_t body_seen = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return false;
    head.append(buf.data(), static_cast<std::size_t>(n));
    auto end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    body_seen = head.size() - end - 4;
    head.resize(end);
    break;
  }
  std::size_t length = 0;
  for (std::size_t at = 0; at < head.size();) {
    std::size_t eol = head.find("\r\n", at);
    std::string line = head.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
      length = std::strtoull(line.c_str() + 15, nullptr, 10);
    }
    if (eol == std::string::npos) break;
    at = eol + 2;
  }
  while (body_seen < length) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return false;
    body_seen += static_cast<std::size_t>(n);
  }
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(kReport.size()) + "\r\nConnection: close\r\n\r\n" + kReport;
  return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
}

}  // namespace

int main() {
  const int listener = bench::ListenOnLoopback("import_sink");
  if (listener < 0) return 1;
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}
