#include "tovo/client/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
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
  CURL* easy = nullptr;
  std::string body;
  bool oversized = false;
  bool headers_done = false;
  bool reserved = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->headers_done = true;
  if (!t->reserved) {
    // The announced length (of the encoded body, if compressed) sizes the buffer
    // once instead of growing it step by step.
    t->reserved = true;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      t->body.reserve(std::min<std::size_t>(static_cast<std::size_t>(announced), kMaxBody));
    }
  }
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

// Replaces each `from` in `s` after `start`, left to right, by `to`: in place when
// `to` is no longer (so that a long text is never held twice), and not at all
// when there is none.
void ReplaceAfter(std::string& s, std::size_t start, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::size_t hit = s.find(from, start);
  if (hit == std::string::npos) return;
  if (to.size() <= from.size()) {
    // The text before `kept` is final; from `pos` on it is as it was, so that the
    // search goes on in the text as it was.
    std::size_t kept = hit;
    std::size_t pos = hit;
    while (true) {
      std::memmove(s.data() + kept, s.data() + pos, hit - pos);
      kept += hit - pos;
      std::memcpy(s.data() + kept, to.data(), to.size());
      kept += to.size();
      pos = hit + from.size();
      hit = s.find(from, pos);
      if (hit == std::string::npos) break;
    }
    std::memmove(s.data() + kept, s.data() + pos, s.size() - pos);
    s.resize(kept + (s.size() - pos));
    return;
  }
  std::string out;
  std::size_t pos = start;
  while (hit != std::string::npos) {
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
    hit = s.find(from, pos);
  }
  out.append(s, pos);
  s.resize(start);
  s += out;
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

// The address: the origin followed by the caller's path, which must be rooted
// and must not start a second authority.
base::Result<std::string> Address(std::string_view scheme, std::string_view host,
                                  std::string_view path) {
  if (!path.starts_with("/") || path.starts_with("//")) return base::Fail("invalid API path");
  return std::string(scheme) + "://" + std::string(host) + std::string(path);
}

// The request options: the address (refused when it could carry a header line
// or libcurl's parser does not take it), the method, the body, the time limit
// and the callbacks that fill `t`.
base::Status SetOptions(CURL* e, const std::string& url, std::string_view method,
                        const std::string* body, std::chrono::nanoseconds limit, Transfer* t) {
  if (!HeaderSafe(url) || !Buildable(url) ||
      curl_easy_setopt(e, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    return base::Fail("invalid registry request");
  }
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out as the caller built it: no "." or ".." segments are folded.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(limit).count()));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "tovo/0.1.0-dev");
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t);
  // libcurl copies string options, so the method text need not outlive this call.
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
  return {};
}

// The headers. A token with a line break would smuggle headers into the request.
base::Status SetHeaders(CurlHandles* h, std::string_view method, std::string_view path,
                        const std::string* body, const std::string& token) {
  if (!HeaderSafe(token)) return base::Fail(std::string(kFailedMessage));
  std::vector<std::string> lines = {"Content-Type: application/json", "Expect:"};
  if (method == "POST" && path == "/contributions/recipes") {
    lines.push_back("Idempotency-Key: sha256:" + base::Sha256Hex(body ? *body : std::string()));
  }
  if (!token.empty()) lines.push_back("Authorization: Bearer " + token);
  for (const auto& l : lines) h->headers = curl_slist_append(h->headers, l.c_str());
  curl_easy_setopt(h->easy, CURLOPT_HTTPHEADER, h->headers);
  return {};
}

// How the transfer ended: libcurl's result, or a cancelled context.
struct Outcome {
  CURLcode result = CURLE_OK;
  bool cancelled = false;
};

// The transfer: drives the multi handle until the answer is complete or the
// context is cancelled (its wake descriptor interrupts the wait).
Outcome Run(const base::Context& ctx, CurlHandles* h) {
  Outcome o;
  curl_multi_add_handle(h->multi, h->easy);
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(h->multi, &running) != CURLM_OK) {
      o.result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        o.result = msg->data.result;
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
    curl_multi_poll(h->multi, extra, n_extra, 50, nullptr);
    if (ctx.cancelled()) {
      o.cancelled = true;
      break;
    }
  }
  return o;
}

// The transfer errors: once the answer has begun, any failure is an unusable
// answer; before that, a cancel, a bad address or a failed send.
base::Status TransferError(const base::Context& ctx, const Outcome& o, const Transfer& t) {
  if (o.cancelled) {
    if (!t.headers_done) return base::Fail("context canceled");
    return base::Fail(std::string(kOversizedMessage));
  }
  if (o.result != CURLE_OK) {
    if (t.oversized || t.headers_done) return base::Fail(std::string(kOversizedMessage));
    if (o.result == CURLE_URL_MALFORMAT) return base::Fail("invalid registry request");
    if (ctx.cancelled()) return base::Fail("context canceled");
    return base::Fail(std::string(kFailedMessage));
  }
  return {};
}

// The envelope: a JSON object (or null) whose "error", when present and not
// null, is an object with text or null "code" and "message".
struct Envelope {
  base::json::Tree document;
  std::string code;  // "" when absent or null
  std::string message;
};

base::Result<Envelope> ReadEnvelope(std::string body) {
  base::json::ReadOptions ro;
  ro.max_depth = kMaxResponseDepth;
  auto parsed = base::json::Tree::Parse(std::move(body), ro);
  if (!parsed || !(parsed->root().is_object() || parsed->root().is_null())) {
    return base::Fail(std::string(kInvalidJSON));
  }
  Envelope env{std::move(*parsed), {}, {}};
  const base::json::TreeNode* error = env.document.root().find("error");
  if (error && !error->is_null()) {
    if (!error->is_object()) return base::Fail(std::string(kInvalidJSON));
    const base::json::TreeNode* code = error->find("code");
    const base::json::TreeNode* message = error->find("message");
    if ((code && !code->is_null() && !code->is_string()) ||
        (message && !message->is_null() && !message->is_string())) {
      return base::Fail(std::string(kInvalidJSON));
    }
    if (code && code->is_string()) env.code = code->as_string();
    if (message && message->is_string()) env.message = message->as_string();
  }
  return env;
}

// The registry error of a non-2xx answer. The code stays as received for
// callers; the text is what gets printed.
base::Error RegistryError(const Client& client, long status, const Envelope& env) {
  base::Error err;
  err.status = static_cast<int>(status);
  err.code = env.code;
  client.AppendShown(err.text, err.code);
  err.text += ": ";
  client.AppendShown(err.text, env.message);
  return err;
}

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
  c.shown_token_ = base::EscapeControls(c.token_);
  c.limit_ = limit;
  return c;
}

base::Result<base::json::Tree> Client::Send(const base::Context& ctx, std::string_view method,
                                            std::string_view path, const std::string* body) const {
  if (body && body->size() > kMaxBody) return base::Fail("request exceeds 16 MiB");
  auto url = Address(scheme_, host_, path);
  if (!url) return std::unexpected(std::move(url.error()));

  GlobalInit();
  CurlHandles h;
  h.easy = curl_easy_init();
  h.multi = curl_multi_init();
  if (!h.easy || !h.multi) return base::Fail(std::string(kFailedMessage));
  Transfer t;
  t.easy = h.easy;
  if (auto st = SetOptions(h.easy, *url, method, body, limit_, &t); !st) {
    return std::unexpected(std::move(st.error()));
  }

  // The request is built; from here on a cancelled context wins over any failure
  // to send it.
  if (ctx.cancelled()) return base::Fail("context canceled");
  if (auto st = SetHeaders(&h, method, path, body, token_); !st) {
    return std::unexpected(std::move(st.error()));
  }

  Outcome outcome = Run(ctx, &h);
  if (auto st = TransferError(ctx, outcome, t); !st) return std::unexpected(std::move(st.error()));
  long status = 0;
  curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);

  auto envelope = ReadEnvelope(std::move(t.body));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  if (status >= 200 && status <= 299) return std::move(envelope->document);
  return std::unexpected(RegistryError(*this, status, *envelope));
}

base::Status Client::DoRaw(const base::Context& ctx, std::string_view method, std::string_view path,
                           const std::string* body, base::json::Value* data) const {
  auto answer = Send(ctx, method, path, body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (data) {
    auto d = Data(*answer);
    if (!d) return std::unexpected(std::move(d.error()));
    *data = base::json::ToValue(**d);
  }
  return {};
}

std::string Client::Shown(std::string_view registry_text) const {
  std::string shown;
  AppendShown(shown, registry_text);
  return shown;
}

void Client::AppendShown(std::string& out, std::string_view registry_text) const {
  const std::size_t start = out.size();
  base::AppendEscapedControls(out, registry_text);
  // Matched after escaping, so that no escape sequence spells the token either.
  if (!token_.empty()) ReplaceAfter(out, start, shown_token_, "[redacted]");
}

base::Result<const base::json::TreeNode*> Data(const base::json::Tree& answer) {
  const base::json::TreeNode* d = answer.root().find("data");
  if (!d) return base::Fail(std::string(kInvalidData));
  return d;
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
