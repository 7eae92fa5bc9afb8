// The member-token prefix, one value shared by the client and the companion.
#pragma once

#include <string_view>

namespace base {

// Three characters, set at build time (CMake cache variable TOVO_MEMBER_PREFIX).
inline constexpr std::string_view kMemberTokenPrefix = TOVO_MEMBER_PREFIX;
static_assert(kMemberTokenPrefix.size() == 3);

// A token shorter than the prefix is never a member token.
inline bool IsMemberToken(std::string_view token) {
  return token.size() >= kMemberTokenPrefix.size() && token.starts_with(kMemberTokenPrefix);
}

}  // namespace base
