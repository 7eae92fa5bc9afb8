// YAML scalar tags: how a plain scalar's text resolves to a tag (the YAML 1.2 core
// schema as the recipe format extends it), which standard tag an explicit tag names,
// and the number spellings a recipe accepts.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "tovo/recipe/internal.h"

namespace tovo::recipe::internal {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances i over at most max digits and reports whether at least min were consumed; i moves even
// on failure, so callers give up at once.
bool Digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (i < s.size() && n < max && IsDigit(s[i])) ++i, ++n;
  return n >= min;
}

// Value of the digits in s[from, to), which callers have already checked; the fields read hold at
// most four digits, so int cannot overflow.
int Number2(std::string_view s, std::size_t from, std::size_t to) {
  int v = 0;
  for (std::size_t i = from; i < to; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool ValidDate(int y, int m, int d) {
  // February allows 29 here and the leap rule below refuses it outside leap years: 2024-2-29 and
  // 2000-2-29 pass, 2023-2-29 and 1900-2-29 fail.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// yyyy-m-d, optionally followed by a time: "T" or "t" with an optional zone, or
// blanks without one.
bool IsTimestamp(std::string_view s) {
  std::size_t i = 0;
  // The year is exactly four digits; month and day take one or two, so "2024-1-5" is a date.
  if (!Digits(s, i, 4, 4) || i != 4) return false;
  int y = Number2(s, 0, 4);
  if (i >= s.size() || s[i++] != '-') return false;
  std::size_t m0 = i;
  if (!Digits(s, i, 1, 2)) return false;
  int m = Number2(s, m0, i);
  if (i >= s.size() || s[i++] != '-') return false;
  std::size_t d0 = i;
  if (!Digits(s, i, 1, 2)) return false;
  int d = Number2(s, d0, i);
  if (!ValidDate(y, m, d)) return false;
  if (i == s.size()) return true;
  // After the date, either "T"/"t" or a run of spaces and tabs must start the time, so
  // "2024-01-05x" fails.
  bool zoned = s[i] == 'T' || s[i] == 't';
  if (zoned) {
    ++i;
  } else {
    std::size_t b = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == b) return false;
  }
  // Reads one time field of one or two digits no greater than max, first consuming a ':' when
  // colon is set.
  auto field = [&](int max, bool colon) {
    if (colon && (i >= s.size() || s[i++] != ':')) return false;
    std::size_t f = i;
    if (!Digits(s, i, 1, 2)) return false;
    return Number2(s, f, i) <= max;
  };
  if (!field(23, false) || !field(59, true) || !field(59, true)) return false;
  // An optional fraction takes any number of digits.
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i == s.size()) return true;
  // Only the "T" form may carry a zone: "Z" alone at the end, or a sign with two-digit hour and
  // minute such as "+01:00"; "2024-01-05 10:00:00Z" fails.
  if (!zoned) return false;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  std::size_t h0 = i;
  if (!Digits(s, i, 2, 2) || Number2(s, h0, i) > 23) return false;
  if (i >= s.size() || s[i++] != ':') return false;
  std::size_t n0 = i;
  if (!Digits(s, i, 2, 2) || Number2(s, n0, i) > 59) return false;
  return i == s.size();
}

// An integer in decimal, hexadecimal ("0x"), octal ("0o" or a leading "0") or
// binary ("0b") that fits 64 bits (signed, or unsigned without a sign).
bool IsYamlInteger(std::string_view s) {
  std::size_t i = 0;
  bool neg = false, sign = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i] == '-', sign = true, ++i;
  if (i >= s.size()) return false;
  unsigned base = 10;
  // A leading 0 with more text after it picks a base: 0x, 0o, 0b, or else octal with the 0 as its
  // first digit, so "017" is octal and "09" fails; a lone "0" stays decimal. A prefix with no
  // digits after it fails.
  if (s[i] == '0' && i + 1 < s.size()) {
    char p = s[i + 1];
    if (p == 'x' || p == 'X')
      base = 16, i += 2;
    else if (p == 'o' || p == 'O')
      base = 8, i += 2;
    else if (p == 'b' || p == 'B')
      base = 2, i += 2;
    else
      base = 8, i += 1;
    if (i >= s.size()) return false;
  }
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    unsigned d;
    // Letters a-f are read in every base and then refused by the base check, so "0b12" and "12a"
    // fail.
    if (IsDigit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    if (d >= base) return false;
    v = v * base + d;
    // Stopping once the value passes 2^64 keeps the next multiply within 128 bits; the exact limit
    // is applied after the loop.
    if (v > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  // Negative values reach 2^63, explicitly positive ones 2^63-1 and unsigned ones 2^64-1:
  // "-9223372036854775808" and "18446744073709551615" pass, "+9223372036854775808" fails.
  const unsigned __int128 limit = neg    ? (static_cast<unsigned __int128>(1) << 63)
                                  : sign ? (static_cast<unsigned __int128>(1) << 63) - 1
                                         : (static_cast<unsigned __int128>(1) << 64) - 1;
  return v <= limit;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYamlFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // A leading dot needs digits after it, while digits may end in a bare dot, so ".5" and "1." pass
  // but "." fails.
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!Digits(s, i, 1, SIZE_MAX)) return false;
  } else {
    if (!Digits(s, i, 1, SIZE_MAX)) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      Digits(s, i, 0, SIZE_MAX);
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!Digits(s, i, 1, SIZE_MAX)) return false;
  }
  return i == s.size();
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size()) return false;
  // A leading zero stands alone, so "01" fails at the final check; unlike IsYamlFloat, "1." and
  // ".5" fail too.
  if (s[i] == '0') {
    ++i;
  } else if (!Digits(s, i, 1, SIZE_MAX)) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!Digits(s, i, 1, SIZE_MAX)) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!Digits(s, i, 1, SIZE_MAX)) return false;
  }
  return i == s.size();
}

}  // namespace

Tag ResolvePlain(std::string_view s) {
  // Order matters: booleans and nulls, the empty string among them, come first, then merge,
  // infinities and NaN, then timestamps before numbers.
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return Tag::Bool;
  }
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Tag::Null;
  if (s == "<<") return Tag::Merge;
  std::string_view u = s;
  // The infinities may carry a sign; the NaN spellings are compared as written.
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) u.remove_prefix(1);
  if (u == ".inf" || u == ".Inf" || u == ".INF") return Tag::Float;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Tag::Float;
  char c = s[0];
  // Only text starting with a digit, sign or dot can be a timestamp or number; s is non-empty here
  // because the empty string resolved to null.
  if (!(IsDigit(c) || c == '+' || c == '-' || c == '.')) return Tag::Str;
  if (IsTimestamp(s)) return Tag::Timestamp;
  // Underscores anywhere are dropped before the number checks, so "1_000" is Int and "1_000.5"
  // Float; timestamps were checked on the raw text.
  std::string plain;
  plain.reserve(s.size());
  for (char ch : s) {
    if (ch != '_') plain.push_back(ch);
  }
  if (IsYamlInteger(plain)) return Tag::Int;
  if (IsYamlFloat(plain)) return Tag::Float;
  return Tag::Str;
}

bool IsCanonicalInteger(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && s[0] == '-') i = 1;
  if (i >= s.size()) return false;
  // Zero is canonical only as "0": "-0", "00" and "012" fail. There is no '+' and no length bound.
  if (s[i] == '0') return i == 0 && s.size() == 1;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
  }
  return true;
}

bool IsAcceptedFloat(std::string_view s) {
  // JSON number syntax is required first, so "1.", ".5" or "+1" fail before conversion.
  if (!IsJsonNumber(s)) return false;
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (end != s.data() + s.size()) return false;
  // A clean conversion passes and any error other than out-of-range fails; only out-of-range
  // results go on to the magnitude test.
  if (ec != std::errc::result_out_of_range) return ec == std::errc();
  // Out of range either way: too small is a zero or a subnormal, which is fine;
  // too large is not. The magnitude shows in the decimal exponent of the first
  // significant digit.
  std::size_t i = s[0] == '-' ? 1 : 0;
  std::int64_t lead = 0;  // digits before the point, leading zeros left out
  std::int64_t zeros_after_point = 0;
  bool seen = false, point = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = true;
      continue;
    }
    if (!seen && s[i] == '0') {
      if (point) ++zeros_after_point;
      continue;
    }
    seen = true;
    if (!point) ++lead;
  }
  std::int64_t exp = 0;
  if (i < s.size()) {
    std::string_view e = s.substr(i + 1);
    if (!e.empty() && e[0] == '+') e.remove_prefix(1);
    auto r = std::from_chars(e.data(), e.data() + e.size(), exp);
    // An exponent too big for 64 bits becomes half the extreme of its sign, so the sum below
    // cannot overflow and keeps the right sign.
    if (r.ec != std::errc()) exp = e[0] == '-' ? INT64_MIN / 2 : INT64_MAX / 2;
  }
  // Decimal exponent of the first significant digit: "123e-400" gives 2-400 and "0.001e-400" gives
  // -400-2-1, both negative and accepted; "1e400" gives 400 and fails.
  std::int64_t magnitude = lead > 0 ? lead - 1 + exp : exp - zeros_after_point - 1;
  return magnitude < 0;
}

Tag ExplicitTag(std::string_view tag) {
  static constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  // Only the full standard prefix names a standard tag, compared case-sensitively; any other text,
  // or an unknown name after the prefix, is Other.
  if (!tag.starts_with(kPrefix)) return Tag::Other;
  std::string_view name = tag.substr(kPrefix.size());
  if (name == "str") return Tag::Str;
  if (name == "int") return Tag::Int;
  if (name == "float") return Tag::Float;
  if (name == "bool") return Tag::Bool;
  if (name == "null") return Tag::Null;
  if (name == "timestamp") return Tag::Timestamp;
  if (name == "merge") return Tag::Merge;
  return Tag::Other;
}

}  // namespace tovo::recipe::internal
