// The test registry: a small HTTP server on a free loopback port that records
// every request and answers from a table the test sets (or from a handler).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // the raw query text after "?", "" when none
  std::string target;  // path and query exactly as requested
  std::string body;
  std::multimap<std::string, std::string> headers;  // names in lower case

  // The first value of header `name` (lower case), or nullopt.
  std::optional<std::string> Header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body = R"({"data":null})";
  std::string content_type = "application/json";
  std::multimap<std::string, std::string> headers;
  int delay_ms = 0;               // wait before answering
  bool cut_connection = false;    // close the connection without an answer
  std::size_t chunked_bytes = 0;  // > 0: send this many bytes of `body` repeated, chunked

  static Reply Data(const std::string& data_json, int status = 200) {
    Reply r;
    r.status = status;
    r.body = "{\"data\":" + data_json + "}";
    return r;
  }
  static Reply Error(int status, const std::string& code, const std::string& message) {
    Reply r;
    r.status = status;
    r.body = "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\"}}";
    return r;
  }
};

using RegistryHandler = std::function<std::optional<Reply>(const RecordedRequest&)>;

class TestRegistry {
 public:
  // Starts listening on 127.0.0.1 at `port`, or at a free port when it is 0;
  // port() is -1 when the port cannot be had.
  explicit TestRegistry(int port = 0);
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  int port() const { return port_; }
  // Why the port could not be had ("address already in use"), when port() is -1.
  const std::string& error() const { return error_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers `method` `path` (path without query, exact) with `reply`.
  void Set(const std::string& method, const std::string& path, Reply reply);
  // Consulted before the table; returning nullopt falls through to it.
  void SetHandler(RegistryHandler handler);
  // Unmatched requests get 404 with a "not_found" error envelope.

  std::vector<RecordedRequest> requests() const;
  void ClearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::string error_;
};

}  // namespace testing_support
