/*
 * Parses and prints the RFC 3339 timestamps of the assist records. ParseTime reads the date and
 * time at fixed positions and checks them against the calendar. It then reads an optional
 * fraction, kept to nanoseconds, and a required Z or ±HH:MM offset stored in minutes. FormatTime
 * writes the same fields back with zero padding, the shortest fraction and Z for a zero offset. A
 * round trip therefore drops lower-case letters, trailing fraction zeros and a -00:00 offset.
 */
#include "tovo/assist/time.h"

namespace tovo::assist {

namespace {

// Reads exactly n decimal digits at pos. It returns false past the end of s or on a non-digit, and
// leaves out untouched in that case.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // kDays is indexed by month - 1, so month must already be 1 to 12; ParseTime checks that before
  // calling. Under this rule 2024 and 2000 are leap years, while 2023 and 1900 are not.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void Pad(std::string& out, int v, int width) {
  std::string d = std::to_string(v);
  if (static_cast<int>(d.size()) < width) out.append(width - d.size(), '0');
  out += d;
}

}  // namespace

std::optional<Time> ParseTime(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  Time t;
  // The year's Digits call and the size check guard every direct index below, since positions 4
  // through 16 lie inside the first 19 characters.
  if (!Digits(s, 0, 4, t.year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, t.month) ||
      s[7] != '-' || !Digits(s, 8, 2, t.day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, t.hour) || s[13] != ':' || !Digits(s, 14, 2, t.minute) || s[16] != ':' ||
      !Digits(s, 17, 2, t.second)) {
    return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::uint32_t nanos = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are consumed but dropped, so ".123456789123" keeps 123456789.
      if (pos - start < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" reads one digit, and eight more multiplications
    // by 10 give 500000000.
    for (std::size_t n = pos - start; n < 9; ++n) nanos *= 10;
    t.nanos = nanos;
  }
  // A time zone is required, so input that ends after the seconds or the fraction is refused.
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    return pos + 1 == s.size() ? std::optional<Time>(t) : std::nullopt;
  }
  int oh = 0, om = 0;
  if ((s[pos] != '+' && s[pos] != '-') || s.size() != pos + 6 || !Digits(s, pos + 1, 2, oh) ||
      s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
    return std::nullopt;
  }
  // "-07:00" gives -420 and "+02:30" gives 150, while "-00:00" gives 0 and so prints as Z.
  t.offset_minutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
  return t;
}

std::string FormatTime(const Time& t) {
  std::string out;
  Pad(out, t.year, 4);
  out += '-';
  Pad(out, t.month, 2);
  out += '-';
  Pad(out, t.day, 2);
  out += 'T';
  Pad(out, t.hour, 2);
  out += ':';
  Pad(out, t.minute, 2);
  out += ':';
  Pad(out, t.second, 2);
  if (t.nanos != 0) {
    std::string frac;
    Pad(frac, static_cast<int>(t.nanos), 9);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (t.offset_minutes == 0) {
    out += 'Z';
  } else {
    // An offset of -210 prints as "-03:30".
    int m = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    out += t.offset_minutes < 0 ? '-' : '+';
    Pad(out, m / 60, 2);
    out += ':';
    Pad(out, m % 60, 2);
  }
  return out;
}

}  // namespace tovo::assist
