// For tests: a parsed URL's parts named and written as a browser's URL object shows them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/whatwg_url.h"

namespace base::whatwg {

inline std::vector<std::pair<std::string, std::string>> BrowserFields(const Url& url) {
  std::string port = url.port ? std::to_string(*url.port) : "";
  std::string hostname = url.host.value_or("");
  return {
      {"href", url.href()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", url.port ? hostname + ":" + port : hostname},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.path},
      {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
      {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""},
  };
}

}  // namespace base::whatwg
