// The registry HTTP client: origin and time-limit checks, request rules, the
// envelope, and registry errors with the caller's token redacted.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_tree.h"

namespace tovo::client {

inline constexpr std::size_t kMaxBody = 16u << 20;  // 16 MiB, both ways

// The "data" member of an answer's envelope.
base::Result<const base::json::TreeNode*> Data(const base::json::Tree& answer);

class Client {
 public:
  // Checks the origin ("" means http://127.0.0.1:8080) and the time limit.
  static base::Result<Client> New(std::string_view origin, std::string token,
                                  std::chrono::nanoseconds limit);

  // Sends one request. `body` is compact JSON text or nullptr for none. A 2xx
  // answer comes back as its whole envelope (see Data); any other answer is a
  // registry error.
  base::Result<base::json::Tree> Send(const base::Context& ctx, std::string_view method,
                                      std::string_view path, const std::string* body) const;

  // Send, and on a 2xx answer `data` (when not nullptr) receives a copy of the
  // envelope's "data" member. Call (tovo/client/records.h) sends and receives records.
  base::Status DoRaw(const base::Context& ctx, std::string_view method, std::string_view path,
                     const std::string* body, base::json::Value* data) const;

  // A registry text as tovo prints it outside JSON: control characters escaped
  // (one text stays one line and cannot drive the terminal), the token redacted.
  std::string Shown(std::string_view registry_text) const;
  // Appends Shown(registry_text) to `out`.
  void AppendShown(std::string& out, std::string_view registry_text) const;

  // Scheme and host (with port, as written) of the configured origin.
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  const std::string& token() const { return token_; }

 private:
  std::string scheme_;
  std::string host_;
  std::string token_;
  // The token as Shown escapes it, which is what Shown redacts; made once.
  std::string shown_token_;
  std::chrono::nanoseconds limit_{};
};

// Escapes a query component: letters, digits, "-", "_", ".", "~" stay, a blank
// becomes "+", every other byte "%XX" (upper-case hex).
std::string EscapeQuery(std::string_view s);

// Builds "k=v&k=v" with keys in ascending byte order; empty values are left out
// unless the key is listed in `always`.
std::string BuildQuery(const std::map<std::string, std::string, std::less<>>& params,
                       std::initializer_list<std::string_view> always = {});

}  // namespace tovo::client
