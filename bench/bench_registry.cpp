// A registry for the whole-process benchmarks. Every answer is built in memory at
// start, headers included, and written with one loop of writes, so that the server
// adds as little as it can to what the client and its peer are timed for:
//   GET /search?q=SIZE   search data of about SIZE bytes (1k, 1m or 16m; the 16m answer
//                        is just under the client's 16 MiB limit), ordinary hits
//   GET /search?q=tiny   16 MiB of hits that are each the number 0
//   GET /search?q=long   one hit whose title is a string of 16 MiB of "<" (six bytes
//                        each as printed); q=del the same of DEL (six bytes each as
//                        shown in the plain listing)
//   GET /short/error     status 400 with an error message of 16 MiB of DEL
//   GET /short/tiny      16 MiB of data that is an array of the number 0 (explain)
//   GET /recipes/inspect 16 MiB of data that is an object of one array of {} (inspect)
//   POST /resolve        {"ref":"recipe://bench/edges@1"}: a 16 MiB manifest whose edges
//                        are each {}; "bench/nodes@1" the same with nodes of {}, and
//                        "bench/roots@1" with roots that are each ""; {"ref":
//                        "recipe://bench/r-N@1"} for N 0 and 9990: the test catalogue's
//                        closure of a generated chain of 10,000 recipes (10,000 and 10
//                        nodes)
//   POST /context        (any body) a 16 MiB bundle whose sections are each {}
// Anything else is answered with 404. Prints its port, then serves one connection at a
// time until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "loopback_listener.h"
#include "registry/catalogue.h"
#include "registry/registry.h"
#include "support/repeated.h"

namespace {

constexpr std::size_t kLarge = (16u << 20) - 64;
constexpr std::size_t kChain = 10000;

// The envelope {"data": ...} around `data` stays within `size` bytes.
constexpr std::size_t kEnvelope = sizeof(R"({"data":})") - 1;

// {"total":0,"hits":[...]} of about `size` bytes, `hit` repeated.
std::string SearchData(std::size_t size, const std::string& hit) {
  std::string data = R"({"total":0,"hits":[)";
  const std::size_t end = sizeof("]}") - 1;
  while (data.size() + hit.size() + 1 + end + kEnvelope < size) {
    if (data.back() != '[') data.push_back(',');
    data += hit;
  }
  return data + "]}";
}

std::string OrdinaryHits(std::size_t size) {
  return SearchData(
      size, R"({"score":0.8125,"version":{"content":{"id":"retry-backoff-00000","version":3,)"
            R"("title":"Retry with exponential backoff & jitter","intent":{"description":)"
            R"("Retry transient failures <safely> without thundering herds"}}}})");
}

// `head`, then `item` repeated with commas between, then `tail`, within `size`
// bytes with the envelope.
std::string Repeated(std::string head, const std::string& item, const std::string& tail,
                     std::size_t size) {
  return testing_support::Repeated(std::move(head), item, tail, size - kEnvelope);
}

// A manifest whose `list` ("edges", "nodes" or "roots") holds `item` over and over:
// the most values per byte that a resolve answer can hold. It fails verification;
// the benchmark reads its memory.
std::string Filled(const std::string& list, const std::string& item, std::size_t size) {
  std::string head = R"({"policy":"exact","resolved_digest":"sha256:0",)";
  for (const char* other : {"roots", "nodes", "edges"}) {
    if (list != other) head += "\"" + std::string(other) + "\":[],";
  }
  return Repeated(head + "\"" + list + "\":[", item, "]}", size);
}

// One hit whose title is one character `c` over and over, within `size` bytes with
// the envelope.
std::string LongTitle(std::size_t size, char c) {
  const std::string head =
      R"({"total":1,"hits":[{"version":{"content":{"id":"a","version":1,"title":")";
  const std::string tail = R"("}}}]})";
  return head + std::string(size - head.size() - tail.size() - kEnvelope - 1, c) + tail;
}

// An error envelope whose message is DEL over and over, within `size` bytes.
std::string LongError(std::size_t size) {
  const std::string head = R"({"error":{"code":"invalid","message":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size() - 1, '\x7f') + tail;
}

std::string Response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         (status == 200   ? " OK"
          : status == 400 ? " Bad Request"
                          : " Not Found") +
         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Request line ("GET /search?q=1m", "POST /resolve" and its body) -> whole response.
using Answers = std::map<std::string, std::string>;

Answers Build() {
  Answers a;
  auto data = [](const std::string& d) { return Response(200, "{\"data\":" + d + "}"); };
  a["GET /search?q=1k"] = data(OrdinaryHits(1024));
  a["GET /search?q=1m"] = data(OrdinaryHits(1 << 20));
  a["GET /search?q=16m"] = data(OrdinaryHits(kLarge));
  a["GET /search?q=tiny"] = data(SearchData(kLarge, "0"));
  a["GET /search?q=long"] = data(LongTitle(kLarge, '<'));
  a["GET /search?q=del"] = data(LongTitle(kLarge, '\x7f'));
  a["GET /short/error"] = Response(400, LongError(kLarge));
  a["GET /short/tiny"] = data(Repeated("[", "0", "]", kLarge));
  a["GET /recipes/inspect"] = data(Repeated(R"({"values":[)", "{}", "]}", kLarge));
  a[R"(POST /resolve {"ref":"recipe://bench/edges@1"})"] = data(Filled("edges", "{}", kLarge));
  a[R"(POST /resolve {"ref":"recipe://bench/nodes@1"})"] = data(Filled("nodes", "{}", kLarge));
  a[R"(POST /resolve {"ref":"recipe://bench/roots@1"})"] = data(Filled("roots", R"("")", kLarge));
  a["POST /context"] = data(Repeated(R"({"context":"","sections":[)", "{}", "]}", kLarge));
  testing_support::Catalogue catalogue(kChain);
  for (std::size_t first : {std::size_t{0}, kChain - 10}) {
    testing_support::RecordedRequest r;
    r.method = "POST";
    r.path = r.target = "/resolve";
    r.body = R"({"ref":"recipe://bench/r-)" + std::to_string(first) + R"(@1"})";
    auto reply = catalogue.Answer(r);
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "bench_registry: the catalogue did not resolve %s\n", r.body.c_str());
      std::exit(1);
    }
    a["POST /resolve " + r.body] = Response(200, reply->body);
  }
  return a;
}

// Reads one request ("METHOD TARGET", a space and the body when there is one);
// empty when the connection gave out first.
std::string ReadRequest(int fd) {
  std::vector<char> buf(1 << 16);
  std::string in;
  std::size_t end = std::string::npos;
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return {};
    in.append(buf.data(), static_cast<std::size_t>(n));
  }
  std::size_t length = 0;
  for (std::size_t at = in.find("\r\n") + 2; at < end;) {
    std::size_t eol = in.find("\r\n", at);
    if (eol - at > 15 && strncasecmp(in.c_str() + at, "content-length:", 15) == 0) {
      length = std::strtoull(in.c_str() + at + 15, nullptr, 10);
    }
    at = eol + 2;
  }
  while (in.size() < end + 4 + length) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return {};
    in.append(buf.data(), static_cast<std::size_t>(n));
  }
  std::string line = in.substr(0, in.find("\r\n"));
  line = line.substr(0, line.rfind(' '));  // without " HTTP/1.1"
  if (length > 0) line += " " + in.substr(end + 4, length);
  return line;
}

void WriteAll(int fd, const std::string& s) {
  for (std::size_t at = 0; at < s.size();) {
    ssize_t n = ::write(fd, s.data() + at, s.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  const Answers answers = Build();
  const std::string not_found =
      Response(404, R"({"error":{"code":"not_found","message":"no such route"}})");
  const int listener = bench::ListenOnLoopback("bench_registry");
  if (listener < 0) return 1;
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string request = ReadRequest(fd);
    if (!request.empty()) {
      auto it = answers.find(request);
      // Else the answer to the method and path alone, without query or body.
      if (it == answers.end()) {
        it = answers.find(request.substr(0, request.find_first_of("? ", request.find(' ') + 1)));
      }
      WriteAll(fd, it == answers.end() ? not_found : it->second);
    }
    ::shutdown(fd, SHUT_WR);
    // Waits for the client to close, so that the answer is never cut by a reset.
    char drain[4096];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    ::close(fd);
  }
}
