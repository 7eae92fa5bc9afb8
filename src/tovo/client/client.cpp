#include "tovo/client/client.h"

#include <curl/curl.h>

#include <mutex>

#include "base/sha256.h"
#include "base/text.h"
#include "base/uri.h"

namespace tovo::client {
namespace {

constexpr std::string_view kOriginMessage =
    "TOVO_URL must be an HTTP(S) registry origin without credentials or path";
constexpr std::string_view kFailedMessage = "registry request failed or timed out";
constexpr std::string_view kOversizedMessage = "invalid or oversized registry response";
constexpr std::string_view kInvalidJSON = "registry returned invalid JSON";
constexpr std::string_view kInvalidData = "registry returned invalid data";

// Registry data nests recipes inside manifests; this bound only keeps a hostile
// answer from exhausting the stack of the recursive writer.
constexpr std::size_t kMaxResponseDepth = 1000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string body;
  bool oversized = false;
  bool headers_done = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->headers_done = true;
  if (t->body.size() + len > kMaxBody) {
    t->oversized = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, len);
  return len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // The blank line that ends a final (non-1xx) response's headers.
  if (len <= 2 && (len == 0 || data[0] == '\r' || data[0] == '\n')) {
    t->headers_done = true;
  } else if (len > 5 && std::string_view(data, 5) == "HTTP/") {
    t->headers_done = false;  // a new status line (after 100 Continue, say)
  }
  return len;
}

bool HeaderSafe(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

// Whether libcurl's URL parser takes the request address, checked before the
// request is sent so that a bad address is told apart from a failed send.
bool Buildable(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK;
  curl_url_cleanup(u);
  return ok;
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos);
  return out;
}

struct CurlHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  ~CurlHandles() {
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    if (headers) curl_slist_free_all(headers);
  }
};

}  // namespace

base::Result<Client> Client::New(std::string_view origin, std::string token,
                                 std::chrono::nanoseconds limit) {
  std::string text = origin.empty() ? std::string("http://127.0.0.1:8080") : std::string(origin);
  auto u = base::uri::Parse(text);
  if (!u || u->host.empty() || (u->scheme != "http" && u->scheme != "https") || u->has_userinfo ||
      !u->query.empty() || !u->fragment.empty() || (!u->path.empty() && u->path != "/")) {
    return base::Fail(std::string(kOriginMessage));
  }
  if (limit <= std::chrono::nanoseconds::zero() || limit > std::chrono::minutes(5)) {
    return base::Fail("timeout must be between zero and five minutes");
  }
  Client c;
  c.scheme_ = u->scheme;
  c.host_ = u->HostPort();
  c.token_ = std::move(token);
  c.limit_ = limit;
  return c;
}

base::Status Client::DoRaw(const base::Context& ctx, std::string_view method, std::string_view path,
                           const std::string* body, base::json::Value* data) const {
  if (body && body->size() > kMaxBody) return base::Fail("request exceeds 16 MiB");
  if (!path.starts_with("/") || path.starts_with("//")) return base::Fail("invalid API path");

  GlobalInit();
  std::string url = scheme_ + "://" + host_ + std::string(path);
  CurlHandles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) return base::Fail(std::string(kFailedMessage));
  CURL* e = h.easy;
  if (!HeaderSafe(url) || !Buildable(url) ||
      curl_easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    return base::Fail("invalid registry request");
  }
  Transfer t;
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as the caller built it: no "." or ".." segments are folded.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(limit_).count()));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "tovo/0.1.0-dev");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  std::string m(method);
  if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }

  // The request is built; from here on a cancelled context wins over any failure
  // to send it. A token with a line break would smuggle headers into the request.
  if (ctx.cancelled()) return base::Fail("context canceled");
  if (!HeaderSafe(token_)) return base::Fail(std::string(kFailedMessage));
  std::vector<std::string> lines = {"Content-Type: application/json", "Expect:"};
  if (m == "POST" && path == "/contributions/recipes") {
    lines.push_back("Idempotency-Key: sha256:" + base::Sha256Hex(body ? *body : std::string()));
  }
  if (!token_.empty()) lines.push_back("Authorization: Bearer " + token_);
  for (const auto& l : lines) h.headers = curl_slist_append(h.headers, l.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);

  curl_multi_add_handle(h.multi, e);
  CURLcode result = CURLE_OK;
  bool done = false;
  bool cancelled = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    curl_waitfd extra[1];
    unsigned n_extra = 0;
    if (ctx.wake_fd() >= 0) {
      extra[0] = {ctx.wake_fd(), CURL_WAIT_POLLIN, 0};
      n_extra = 1;
    }
    curl_multi_poll(h.multi, extra, n_extra, 50, nullptr);
    if (ctx.cancelled()) {
      cancelled = true;
      break;
    }
  }

  if (cancelled) {
    if (!t.headers_done) return base::Fail("context canceled");
    return base::Fail(std::string(kOversizedMessage));
  }
  if (result != CURLE_OK) {
    if (t.oversized || t.headers_done) return base::Fail(std::string(kOversizedMessage));
    if (result == CURLE_URL_MALFORMAT) return base::Fail("invalid registry request");
    if (ctx.cancelled()) return base::Fail("context canceled");
    return base::Fail(std::string(kFailedMessage));
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);

  base::json::ReadOptions ro;
  ro.max_depth = kMaxResponseDepth;
  auto parsed = base::json::Read(t.body, ro);
  if (!parsed || !(parsed->is_object() || parsed->is_null())) {
    return base::Fail(std::string(kInvalidJSON));
  }
  const base::json::Value* error = parsed->find("error");
  const base::json::Value* code = nullptr;
  const base::json::Value* message = nullptr;
  if (error && !error->is_null()) {
    if (!error->is_object()) return base::Fail(std::string(kInvalidJSON));
    code = error->find("code");
    message = error->find("message");
    if ((code && !code->is_null() && !code->is_string()) ||
        (message && !message->is_null() && !message->is_string())) {
      return base::Fail(std::string(kInvalidJSON));
    }
  }

  if (status >= 200 && status <= 299) {
    if (data) {
      base::json::Value* d = parsed->find("data");
      if (!d) return base::Fail(std::string(kInvalidData));
      *data = std::move(*d);
    }
    return {};
  }
  base::Error err;
  err.status = static_cast<int>(status);
  if (code && code->is_string()) err.code = code->as_string();
  const std::string msg = message && message->is_string() ? message->as_string() : std::string();
  // The code stays as received for callers; the text is what gets printed.
  err.text = Shown(err.code) + ": " + Shown(msg);
  return std::unexpected(std::move(err));
}

std::string Client::Shown(std::string_view registry_text) const {
  std::string shown = base::EscapeControls(registry_text);
  // Matched after escaping, so that no escape sequence spells the token either.
  if (!token_.empty())
    shown = Replace(std::move(shown), base::EscapeControls(token_), "[redacted]");
  return shown;
}

std::string EscapeQuery(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string BuildQuery(const std::map<std::string, std::string, std::less<>>& params,
                       std::initializer_list<std::string_view> always) {
  std::string out;
  for (const auto& [k, v] : params) {
    bool keep = !v.empty();
    for (auto a : always) keep = keep || a == k;
    if (!keep) continue;
    if (!out.empty()) out.push_back('&');
    out += EscapeQuery(k);
    out.push_back('=');
    out += EscapeQuery(v);
  }
  return out;
}

}  // namespace tovo::client
