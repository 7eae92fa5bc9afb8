#include "registry/registry.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace testing_support {

// Names must be given in lower case, because the constructor's handler stores every header name
// lower-cased.
std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

struct TestRegistry::Impl {
  httplib::Server server;
  std::thread thread;
  mutable std::mutex mu;
  std::map<std::pair<std::string, std::string>, Reply> table;
  RegistryHandler handler;
  std::vector<RecordedRequest> requests;

  // The handler is copied under the lock and called outside it, so a handler may itself call Set,
  // SetHandler or requests() without deadlocking on the non-recursive mutex. A handler answer of
  // nullopt falls through to the table.
  std::optional<Reply> Lookup(const RecordedRequest& r) {
    RegistryHandler h;
    {
      std::lock_guard<std::mutex> lock(mu);
      h = handler;
    }
    if (h) {
      if (auto reply = h(r)) return reply;
    }
    std::lock_guard<std::mutex> lock(mu);
    // The table is keyed on path without the query, so "/x?a=1" and "/x" get the same entry.
    auto it = table.find({r.method, r.path});
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

TestRegistry::TestRegistry(int port) : impl_(std::make_unique<Impl>()) {
  // The request body limit is 64 MiB (64 << 20 = 67,108,864 bytes).
  impl_->server.set_payload_max_length(64u << 20);
  impl_->server.set_tcp_nodelay(true);
  // Route handlers (unlike the pre-routing hook) see the request body.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    auto q = req.target.find('?');
    // The split is at the first '?'. A target without one gets an empty query.
    r.path = q == std::string::npos ? req.target : req.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    r.body = req.body;
    for (const auto& [k, v] : req.headers) {
      // The server adds these bookkeeping entries itself.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") {
        continue;
      }
      r.headers.emplace(Lower(k), v);
    }
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      // Each request is logged before it is answered, so requests that get a 404 or a cut
      // connection still appear in requests().
      impl_->requests.push_back(r);
    }
    std::optional<Reply> reply = impl_->Lookup(r);
    if (!reply) {
      reply = Reply::Error(404, "not_found", "no such route");
    }
    if (reply->delay_ms > 0) {
      // The sleep holds the server worker thread that is serving this request.
      std::this_thread::sleep_for(std::chrono::milliseconds(reply->delay_ms));
    }
    res.status = reply->status;
    for (const auto& [k, v] : reply->headers) res.set_header(k, v);
    if (reply->cut_connection || reply->chunked_bytes > 0) {
      auto body = std::make_shared<std::string>(reply->body);
      std::size_t total = reply->chunked_bytes;
      bool cut = reply->cut_connection;
      res.set_chunked_content_provider(
          reply->content_type, [body, total, cut](size_t offset, httplib::DataSink& sink) {
            // The first call sends at most 5 bytes; the next call returns false, which ends the
            // connection before the body is complete.
            if (cut) {
              // Send a little, then drop the connection mid-body.
              if (offset == 0) {
                sink.write(body->data(), std::min<std::size_t>(body->size(), 5));
                return true;
              }
              return false;
            }
            if (offset >= total) {
              sink.done();
              return true;
            }
            // The body is written whole each time until the last piece, which is cut to fit. For
            // example, body "abc" with total 7 is sent as 3, 3 and 1 bytes.
            std::size_t n = std::min(body->size(), total - offset);
            sink.write(body->data(), n);
            return true;
          });
    } else {
      // With a charset the server does not compress the answer, so the bytes
      // the client reads are the body as set.
      std::string type = reply->content_type;
      if (type == "application/json") type += "; charset=utf-8";
      res.set_content(reply->body, type);
    }
  };
  impl_->server.Get(".*", handle);
  impl_->server.Post(".*", handle);
  impl_->server.Put(".*", handle);
  impl_->server.Patch(".*", handle);
  impl_->server.Delete(".*", handle);
  // The library's default also sets SO_REUSEPORT, with which a second server
  // binds a port in use and the two split its connections. Address reuse alone
  // still allows a restart while old connections linger.
  impl_->server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // errno is cleared first, so a failed bind that sets no errno gives "cannot bind" rather than a
  // stale message.
  errno = 0;
  if (port == 0) {
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
  } else {
    port_ = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) {
    const int err = errno;
    error_ = err != 0 ? std::strerror(err) : "cannot bind";
    // Lower-casing the first letter turns "Address already in use" into "address already in use",
    // the text that main prints after the port.
    if (!error_.empty()) error_[0] = static_cast<char>(std::tolower(error_[0]));
    port_ = -1;
    return;
  }
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// When the bind failed, no thread was started, so joinable() is false and only stop() runs.
TestRegistry::~TestRegistry() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void TestRegistry::Set(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Setting the same method and path again replaces the earlier reply.
  impl_->table[{method, path}] = std::move(reply);
}

void TestRegistry::SetHandler(RegistryHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> TestRegistry::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Returns a copy, so callers can read it while the server keeps logging requests.
  return impl_->requests;
}

void TestRegistry::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace testing_support
