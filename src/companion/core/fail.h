// The companion's error results: fixed texts that callers pass on unchanged.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace companion::core {

// The error result of any operation, carrying `message` and nothing else.
inline std::unexpected<base::Error> Fail(std::string_view message) {
  return base::Fail(std::string(message));
}

}  // namespace companion::core
