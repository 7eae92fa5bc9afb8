/*
 * Adds the companion's number and depth rules to the shared JSON reader and fixes its output
 * forms. NumberForm runs as the reader's number hook: integers that fit int64 or uint64 keep their
 * text, and other numbers become a double written by FormatDouble. NumberKindOf later reads the
 * kind back from that text alone, and Digest hashes the compact form.
 */
#include "companion/core/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/sha256.h"
#include "companion/core/fail.h"

namespace companion::core {

namespace {

constexpr std::size_t kMaxDepth = 127;

// Integral means no fraction and no exponent, so "1e2" and "1.0" are not integral.
bool IsIntegralText(std::string_view t) { return t.find_first_of(".eE") == std::string_view::npos; }

// Writes a finite double with the fewest significant digits that read back: plain
// notation when the exponent of the first digit is within [-5, 15], else d.ddde<exp>.
std::string FormatDouble(double d) {
  // Zero, positive or negative, is written directly as 0.0 or -0.0.
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  // to_chars without a precision gives the shortest scientific form that reads back, for example
  // 0.0025 as 2.5e-03. Its digits are joined without the point, giving "25", and the exponent, -3,
  // is parsed apart.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string digits(1, s[0]);
  if (e > 1) digits.append(s.substr(2, e - 2));
  std::string_view exp_text = s.substr(e + 1);
  bool neg_exp = exp_text.front() == '-';
  if (exp_text.front() == '-' || exp_text.front() == '+') exp_text.remove_prefix(1);
  int exp = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  if (neg_exp) exp = -exp;

  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else {
      // whole is the count of digits before the point: 1e2 has digits "1" and whole 3, so two
      // zeros pad it to 100.0, while 1.5 has whole 1 and splits into 1.5.
      const auto whole = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out.push_back('.');
        out.append(digits, whole);
      }
    }
    return out;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out += std::to_string(exp);
  return out;
}

}  // namespace

NumberKind NumberKindOf(std::string_view text) {
  if (!IsIntegralText(text)) return NumberKind::Double;
  return text.starts_with('-') ? NumberKind::Signed : NumberKind::Unsigned;
}

std::optional<std::string> NumberForm(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (IsIntegralText(text)) {
    if (text.starts_with('-')) {
      std::int64_t i;
      auto r = std::from_chars(first, last, i);
      // "-0" is kept out of the integers so that it becomes the double -0.0 rather than an integer
      // zero.
      if (r.ec == std::errc() && r.ptr == last && text != "-0") return std::string(text);
    } else {
      std::uint64_t u;
      auto r = std::from_chars(first, last, u);
      if (r.ec == std::errc() && r.ptr == last) return std::string(text);
    }
  }
  // strtod rounds correctly and, unlike from_chars, keeps underflow as a tiny value.
  const std::string copy(text);
  // Integers out of range and every fraction or exponent land here: 18446744073709551616 becomes
  // 1.8446744073709552e19, and overflow to infinity refuses the number.
  const double d = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(d)) return std::nullopt;
  return FormatDouble(d);
}

json::ReadOptions ParseOptions() {
  json::ReadOptions o;
  o.max_depth = kMaxDepth;
  o.number_hook = NumberForm;
  return o;
}

// The tokenizer already refuses a byte-order mark, raw control characters in strings,
// invalid UTF-8 and unpaired surrogate escapes; the options add depth and numbers.
base::Result<json::Value> Parse(std::string_view bytes) {
  static const json::ReadOptions options = ParseOptions();
  auto v = json::Read(bytes, options);
  if (!v) return Fail("invalid JSON");
  return std::move(*v);
}

std::string Compact(const json::Value& v) {
  return json::Write(v, json::Escape::Companion, json::Layout::Compact);
}

std::string Pretty(const json::Value& v) {
  return json::Write(v, json::Escape::Companion, json::Layout::Indent2);
}

std::string Digest(const json::Value& v) { return base::Sha256Hex(Compact(v)); }

}  // namespace companion::core
