// One generic codec for record types. A record declares its fields once, in order
// (base/record_fields.h, all that a record's own header needs):
//
//   struct Edge {
//     std::string parent; std::string alias; bool required = false;
//     static constexpr auto kFields = std::tuple{
//         base::json::F("parent", &Edge::parent),
//         base::json::F("alias", &Edge::alias, base::json::Omit::Empty),
//         base::json::F("required", &Edge::required)};
//   };
//
// and Encode writes its members in that order, Decode fills it from a Value or
// straight from a Tree's node (no Value tree is made; free-form members are
// copied out of the document with ToValue).
//
// Two readings share one reader per shape. The loose reading (the default) drops
// members the record lacks, and a missing or null member leaves the field as it
// is, so an unset std::optional list stays apart from an empty one. The strict
// reading refuses members the record lacks and a missing member declared
// Presence::Required, and accepts null only where the type holds it: an
// std::optional (read as nullopt) or free-form JSON.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/json_tree.h"
#include "base/record_fields.h"

namespace base::json {

enum class Reading { Loose, Strict };

template <class T>
struct Codec;

// What Decode reads from: a Value, or a node of a Tree.
template <class S>
concept Source = std::same_as<S, Value> || std::same_as<S, TreeNode>;

// Whether a free-form value counts as empty where a field omits empty values:
// null, "", [] or {} (an object is empty when the walk of its members never starts).
template <Source S>
bool IsEmptyValue(const S& v) {
  if (v.is_object()) return EachMember(v, [](std::string_view, const S&) { return false; });
  if (v.is_array()) return Elements(v).empty();
  return v.is_null() || (v.is_string() && v.as_string().empty());
}

// A free-form value that owns its text.
inline Value Copy(const Value& v) { return v; }
inline Value Copy(const TreeNode& n) { return ToValue(n); }

template <class T>
void Encode(Writer& w, const T& v) {
  Codec<T>::Encode(w, v);
}

// Types whose codec reads null as a value of its own (kAcceptsNull).
template <class T>
concept AcceptsNull = requires {
  requires Codec<T>::kAcceptsNull;
};

// Decodes `v` into `out`; false when the value does not fit the type. Codecs of
// containers and records take the reading and pass it on; the others see null
// only in the loose reading.
template <class T, Source S>
bool Decode(const S& v, T& out, Reading reading = Reading::Loose) {
  if (reading == Reading::Strict && v.is_null() && !AcceptsNull<T>) return false;
  if constexpr (requires { Codec<T>::Decode(v, out, reading); }) {
    return Codec<T>::Decode(v, out, reading);
  } else {
    return Codec<T>::Decode(v, out);
  }
}

template <class T>
bool IsEmpty(const T& v) {
  return Codec<T>::Empty(v);
}

template <class T>
std::string ToJson(const T& v, Escape escape, Layout layout) {
  std::string out;
  Writer w(out, escape, layout);
  Encode(w, v);
  return out;
}

// Parses an integer written without fraction or exponent.
bool ParseInt64(std::string_view text, std::int64_t& out);

template <>
struct Codec<std::nullptr_t> {
  static constexpr bool kAcceptsNull = true;
  static void Encode(Writer& w, std::nullptr_t) { w.Null(); }
  template <Source S>
  static bool Decode(const S&, std::nullptr_t&) {
    return true;
  }
  static bool Empty(std::nullptr_t) { return true; }
};

template <>
struct Codec<std::string> {
  static void Encode(Writer& w, const std::string& s) { w.String(s); }
  template <Source S>
  static bool Decode(const S& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.as_string();
    return true;
  }
  static bool Empty(const std::string& s) { return s.empty(); }
};

template <>
struct Codec<bool> {
  static void Encode(Writer& w, bool b) { w.Bool(b); }
  template <Source S>
  static bool Decode(const S& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_bool()) return false;
    out = v.as_bool();
    return true;
  }
  static bool Empty(bool b) { return !b; }
};

template <>
struct Codec<std::int64_t> {
  static void Encode(Writer& w, std::int64_t i) { w.Integer(i); }
  template <Source S>
  static bool Decode(const S& v, std::int64_t& out) {
    if (v.is_null()) return true;
    if (!v.is_number()) return false;
    return ParseInt64(v.number_text(), out);
  }
  static bool Empty(std::int64_t i) { return i == 0; }
};

template <>
struct Codec<int> {
  static void Encode(Writer& w, int i) { w.Integer(i); }
  template <Source S>
  static bool Decode(const S& v, int& out) {
    std::int64_t i = out;
    if (!Codec<std::int64_t>::Decode(v, i)) return false;
    if (i < INT32_MIN || i > INT32_MAX) return false;
    out = static_cast<int>(i);
    return true;
  }
  static bool Empty(int i) { return i == 0; }
};

// Free-form JSON, kept as it was read.
template <>
struct Codec<Value> {
  static constexpr bool kAcceptsNull = true;
  static void Encode(Writer& w, const Value& v) { w.Write(v); }
  template <Source S>
  static bool Decode(const S& v, Value& out) {
    out = Copy(v);
    return true;
  }
  static bool Empty(const Value& v) { return IsEmptyValue(v); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void Encode(Writer& w, const std::vector<T>& list) {
    w.BeginArray();
    for (const auto& e : list) json::Encode(w, e);
    w.EndArray();
  }
  template <Source S>
  static bool Decode(const S& v, std::vector<T>& out, Reading reading = Reading::Loose) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    std::vector<T> items;
    items.reserve(Elements(v).size());
    for (const auto& e : Elements(v)) {
      T item{};
      if (!json::Decode(e, item, reading)) return false;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  }
  static bool Empty(const std::vector<T>& list) { return list.empty(); }
};

// nullopt is written null and read from a missing or null member.
template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool kAcceptsNull = true;
  static void Encode(Writer& w, const std::optional<T>& o) {
    if (o) {
      json::Encode(w, *o);
    } else {
      w.Null();
    }
  }
  template <Source S>
  static bool Decode(const S& v, std::optional<T>& out, Reading reading = Reading::Loose) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T item{};
    if (!json::Decode(v, item, reading)) return false;
    out = std::move(item);
    return true;
  }
  static bool Empty(const std::optional<T>& o) { return !o || json::IsEmpty(*o); }
};

template <class T>
struct Codec<std::map<std::string, T, std::less<>>> {
  using Map = std::map<std::string, T, std::less<>>;
  static void Encode(Writer& w, const Map& m) {
    w.BeginObject();
    for (const auto& [k, e] : m) {
      w.Key(k);
      json::Encode(w, e);
    }
    w.EndObject();
  }
  template <Source S>
  static bool Decode(const S& v, Map& out, Reading reading = Reading::Loose) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    Map m;
    const bool ok = EachMember(v, [&](std::string_view k, const S& e) {
      T item{};
      if (!json::Decode(e, item, reading)) return false;
      m.emplace_hint(m.end(), k, std::move(item));
      return true;
    });
    if (!ok) return false;
    out = std::move(m);
    return true;
  }
  static bool Empty(const Map& m) { return m.empty(); }
};

template <Record T>
struct Codec<T> {
  static void Encode(Writer& w, const T& r) {
    w.BeginObject();
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& m = r.*(f.member);
                if (f.omit == Omit::Empty && json::IsEmpty(m)) return;
                w.Key(f.key);
                json::Encode(w, m);
              }(),
              ...);
        },
        T::kFields);
    w.EndObject();
  }
  template <Source S>
  static bool Decode(const S& v, T& out, Reading reading = Reading::Loose) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    const bool strict = reading == Reading::Strict;
    if (strict && !EachMember(v, [](std::string_view k, const S&) { return Declared(k); })) {
      return false;
    }
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (!ok) return;
                if (const S* m = v.find(f.key)) {
                  ok = json::Decode(*m, out.*(f.member), reading);
                } else if (strict && f.presence == Presence::Required) {
                  ok = false;
                }
              }(),
              ...);
        },
        T::kFields);
    return ok;
  }
  static bool Empty(const T&) { return false; }

 private:
  static bool Declared(std::string_view key) {
    return std::apply([&](const auto&... f) { return ((f.key == key) || ...); }, T::kFields);
  }
};

}  // namespace base::json
