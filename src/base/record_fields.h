// The field table of a record type: each field's JSON key, member and rules, in
// the order the record codec (base/record.h) writes them. A header that declares
// records needs only this; the files that encode or decode them include the codec.
#pragma once

#include <string_view>

namespace base::json {

enum class Omit { Never, Empty };

// Whether the strict reading requires the member; the loose reading never does.
enum class Presence { Optional, Required };

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
  Omit omit = Omit::Never;
  Presence presence = Presence::Optional;
};

template <class C, class M>
constexpr Field<C, M> F(std::string_view key, M C::*member, Omit omit = Omit::Never) {
  return Field<C, M>{key, member, omit};
}

template <class C, class M>
constexpr Field<C, M> F(std::string_view key, M C::*member, Presence presence) {
  return Field<C, M>{key, member, Omit::Never, presence};
}

template <class T>
concept Record = requires {
  T::kFields;
};

}  // namespace base::json
