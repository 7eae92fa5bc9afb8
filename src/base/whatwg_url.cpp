/*
 * Parses absolute URLs with the basic parser of the WHATWG URL standard, without a base URL, and
 * serializes them back. Parse strips the input, replaces invalid UTF-8 and hands the bytes to
 * Parser. Parser is a state machine whose Run loop sends each point to one function per group of
 * states; these fill url_, collect path segments and keep the text of the part being read in
 * buffer_. Hosts go through ParseHost, which handles IPv6 literals, opaque hosts of non-special
 * schemes, and domains mapped by ICU's UTS #46 processing and then tried as IPv4. Path segments
 * are joined only when the input ends.
 */
#include "base/whatwg_url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/percent.h"
#include "base/text.h"
#include "base/utf8.h"

namespace base::whatwg {
namespace {

// What a reader of the input sees past its end.
constexpr int kEof = -1;

// ---- Character classes and percent-encode sets (on bytes; every byte past
// ASCII belongs to every set, so UTF-8 text is encoded byte by byte) ----

bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

using EncodeSet = bool (*)(unsigned char);

// C0 controls, DEL and every non-ASCII byte. Each set below adds its own characters to the one it
// builds on: fragment and query build on this set, special query and path on query, and userinfo
// on path.
bool C0ControlSet(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool FragmentSet(unsigned char c) {
  return C0ControlSet(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool QuerySet(unsigned char c) {
  return C0ControlSet(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool SpecialQuerySet(unsigned char c) { return QuerySet(c) || c == '\''; }
bool PathSet(unsigned char c) {
  return QuerySet(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool UserinfoSet(unsigned char c) {
  // The range "[" to "^" covers "[", "\", "]" and "^".
  return PathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

// Percent-encodes `c` with upper-case hex when it is in `set` and copies it otherwise. Under
// PathSet a space becomes "%20", and the two bytes of "é" become "%C3%A9".
void AppendEncoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set(c)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

std::string Encode(std::string_view s, EncodeSet set) {
  std::string out;
  for (unsigned char c : s) AppendEncoded(out, c, set);
  return out;
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool IsSpecialScheme(std::string_view scheme) {
  return DefaultPort(scheme) != -1 || scheme == "file";
}

// ---- Hosts ----

bool ForbiddenHost(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Domains also refuse every C0 control, "%" and DEL. This check runs on the ASCII form, after
// percent-decoding and mapping.
bool ForbiddenDomain(unsigned char c) {
  return ForbiddenHost(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One dot-separated part of an IPv4 address: decimal, "0" octal or "0x" hex.
// Values past 32 bits are clamped, which keeps them out of range.
std::optional<std::uint64_t> ParseIpv4Number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int d;
    // Hex digits are taken only in radix 16. In radix 8, "8" and "9" fail the `< radix` test, so
    // "08" is no number.
    if (const int hex = HexDigitValue(c); radix == 16 && hex >= 0) {
      d = hex;
    } else if (IsDigit(c) && c - '0' < radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Clamping to 2^32 leaves room for the next `value * radix + d` in 64 bits, even at radix 16.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// True when the last label, with one trailing empty label dropped, is all digits or parses as an
// IPv4 number. "example.0x1f" ends in a number; "a." does not.
bool EndsInNumber(std::string_view s) {
  auto parts = SplitDots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && IsDigit(c);
    if (digits) return true;
  }
  return ParseIpv4Number(last).has_value();
}

std::optional<std::string> ParseIpv4(std::string_view s) {
  auto parts = SplitDots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ParseIpv4Number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the earlier numbers leave, so with n numbers it must be
  // below 256^(5-n). For example, "192.168.1" has 1 below 2^16 and becomes 192.168.0.1.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

int PointAt(std::string_view s, std::size_t i) {
  return i < s.size() ? static_cast<unsigned char>(s[i]) : kEof;
}

// Reads the dotted IPv4 address that ends an IPv6 address, from `p` on, into
// the pieces from `piece` on, which it advances past them; false unless it is
// four decimal numbers up to 255 without leading zeros.
bool ReadEmbeddedIpv4(std::string_view in, std::size_t p, Ipv6Address& address, int& piece) {
  int seen = 0;
  while (PointAt(in, p) != kEof) {
    int part = -1;
    // A dot must come before each part after the first, and a fifth part is refused.
    if (seen > 0) {
      if (PointAt(in, p) != '.' || seen >= 4) return false;
      ++p;
    }
    if (!IsDigit(PointAt(in, p))) return false;
    while (IsDigit(PointAt(in, p))) {
      const int d = PointAt(in, p) - '0';
      if (part == -1) {
        part = d;
      } else if (part == 0) {
        return false;
      } else {
        part = part * 10 + d;
      }
      if (part > 255) return false;
      ++p;
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
    ++seen;
    if (seen == 2 || seen == 4) ++piece;
  }
  return seen == 4;
}

// The eight pieces of the IPv6 address `in` (without brackets), the run that
// "::" stands for filled with zeros; nullopt when `in` is no IPv6 address.
std::optional<Ipv6Address> ReadIpv6(std::string_view in) {
  Ipv6Address address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  if (PointAt(in, p) == ':') {
    if (PointAt(in, p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (PointAt(in, p) != kEof) {
    if (piece == 8) return std::nullopt;
    // A ":" at the start of a piece is the second of a "::" pair, because the first was consumed
    // after the previous piece. A second "::" fails.
    if (PointAt(in, p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4) {
      const int d = HexDigitValue(PointAt(in, p));
      if (d < 0) break;
      value = value * 16 + static_cast<unsigned>(d);
      ++p;
      ++length;
    }
    if (PointAt(in, p) == '.') {
      // An IPv4 address in the last 32 bits.
      if (length == 0 || piece > 6) return std::nullopt;
      if (!ReadEmbeddedIpv4(in, p - length, address, piece)) return std::nullopt;
      break;
    }
    if (PointAt(in, p) == ':') {
      ++p;
      if (PointAt(in, p) == kEof) return std::nullopt;
    } else if (PointAt(in, p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces read after "::" to the end. For "::1", piece and compress are both 1 and
  // swaps is 1, so piece 7 swaps with piece 1 and the 1 ends up last, with zeros before it.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// "[" the pieces in lower-case hex "]", the first longest run of two or more
// zero pieces written "::".
std::string SerializeIpv6(const Ipv6Address& address) {
  // best_len starts at 1, so only runs of two or more zeros qualify, and the strict ">" keeps the
  // first of two equal runs.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // When i > 0, the previous piece has already written its ":", so one more makes "::". A run
      // at the end leaves a trailing "::" because no piece follows it.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::string hex;
    unsigned v = address[i];
    do {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::optional<std::string> ParseIpv6(std::string_view in) {
  auto address = ReadIpv6(in);
  if (!address) return std::nullopt;
  return SerializeIpv6(*address);
}

// Opened once, on first use, and shared by every call. It is nullptr when ICU fails to open it,
// and then DomainToAscii refuses every domain it would pass to ICU.
const UIDNA* Uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* u = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &err);
    return U_SUCCESS(err) ? u : nullptr;
  }();
  return idna;
}

// Domain to ASCII without the strict DNS rules: hyphen placement and label and
// name lengths are not checked.
std::optional<std::string> DomainToAscii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  // Pure ASCII with no "xn--" label needs only lower-casing. Anything else, ASCII Punycode labels
  // included, goes to ICU to be mapped and checked.
  if (ascii) {
    std::string lower;
    for (char c : domain) lower += Lower(c);
    bool punycode = false;
    for (auto label : SplitDots(lower)) punycode = punycode || label.starts_with("xn--");
    if (!punycode) return lower;
  }
  const UIDNA* idna = Uts46();
  // The size bound keeps domain.size() * 4 + 64 within int32_t for the ICU call.
  if (!idna || domain.size() > (1u << 24)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                       out.data(), static_cast<int32_t>(out.size()), &info, &err);
    // When the buffer is too small, ICU reports the needed length in `n`. The single retry uses n
    // + 1 bytes, and a second overflow ends in the U_FAILURE return below.
    if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    if (U_FAILURE(err)) return std::nullopt;
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // Any error bit outside kIgnored refuses the domain, even when the call itself succeeded.
    if (info.errors & ~kIgnored) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> ParseHost(std::string_view in, bool special) {
  // A bracketed host can only be IPv6. A "[" without a final "]" fails, and the inside is parsed
  // without the brackets.
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']') return std::nullopt;
    return ParseIpv6(in.substr(1, in.size() - 2));
  }
  // An opaque host of a non-special scheme is neither decoded nor mapped. Forbidden host
  // characters refuse it, and other controls and non-ASCII bytes are percent-encoded.
  if (!special) {
    for (unsigned char c : in) {
      if (ForbiddenHost(c)) return std::nullopt;
    }
    return Encode(in, C0ControlSet);
  }
  // Special hosts are percent-decoded before mapping, so "%41" ends up as "a" after lower-casing.
  // Decoded bytes that are not valid UTF-8 become U+FFFD.
  std::string domain = utf8::ToValid(PercentDecode(in));
  auto ascii = DomainToAscii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (ForbiddenDomain(c)) return std::nullopt;
  }
  if (EndsInNumber(*ascii)) return ParseIpv4(*ascii);
  return ascii;
}

// ---- Paths ----

bool IsWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool IsNormalizedWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && IsAlpha(s[0]) && s[1] == ':';
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}
bool IsSingleDot(std::string_view s) { return s == "." || EqualsNoCase(s, "%2e"); }
bool IsDoubleDot(std::string_view s) {
  return s == ".." || EqualsNoCase(s, ".%2e") || EqualsNoCase(s, "%2e.") ||
         EqualsNoCase(s, "%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// A point that ends the authority, the host, the port or a path segment: the
// end, "/", "?", "#", and "\" in a special URL.
bool IsPartEnd(int c, bool special) {
  return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
}

// The basic URL parser of the standard, without a base URL or a state override.
// Run hands it one point at a time (a byte of the input, or kEof at the end); the
// function of the current state's group reads the point at `p` and may move `p`
// back to read a point again in another state, or on past points it has read
// ahead. A group's function returns false when the input is no URL.
class Parser {
 public:
  explicit Parser(std::string in) : in_(std::move(in)), size_(std::ssize(in_)) {}

  std::optional<Url> Run();

 private:
  // At gives kEof for any index outside the input, negative ones included, because the states move
  // `p` back freely.
  int At(std::ptrdiff_t i) const {
    return i >= 0 && i < size_ ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  bool NextIs(std::ptrdiff_t p, char c) const { return At(p + 1) == c; }

  bool SchemeStates(int c, std::ptrdiff_t& p);
  bool AuthorityStates(int c, std::ptrdiff_t& p, bool special);
  bool HostStates(int c, std::ptrdiff_t& p, bool special);
  bool FileStates(int c, std::ptrdiff_t& p);
  void PathStates(int c, std::ptrdiff_t& p, bool special);
  void QueryAndFragmentStates(int c, bool special);

  // At "?" or "#", starts the query or the fragment; false at any other point.
  bool StartQueryOrFragment(int c);
  // Parses the buffer as the URL's host and empties it; false when it is no host.
  bool TakeHost(bool special);
  // Ends the path segment in the buffer, resolving "." and ".."; unless a slash
  // ended them (`slash`), these leave an empty last segment.
  void EndSegment(bool slash);
  void ShortenPath();

  const std::string in_;
  const std::ptrdiff_t size_;
  Url url_;
  std::vector<std::string> segments_;
  std::string buffer_;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
  State state_ = State::SchemeStart;
};

std::optional<Url> Parser::Run() {
  // Each pass reads one point. After the point past the end (kEof) is handled, the loop stops
  // unless the state moved `p` back, so several states can each see kEof in turn.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = At(p);
    // Recomputed for each point because the scheme is set partway through. Until then the scheme
    // is empty and not special.
    const bool special = IsSpecialScheme(url_.scheme);
    bool ok = true;
    switch (state_) {
      case State::SchemeStart:
      case State::Scheme:
        ok = SchemeStates(c, p);
        break;
      case State::SpecialAuthoritySlashes:
      case State::SpecialAuthorityIgnoreSlashes:
      case State::PathOrAuthority:
      case State::Authority:
        ok = AuthorityStates(c, p, special);
        break;
      case State::Host:
      case State::Port:
        ok = HostStates(c, p, special);
        break;
      case State::File:
      case State::FileSlash:
      case State::FileHost:
        ok = FileStates(c, p);
        break;
      case State::PathStart:
      case State::Path:
      case State::OpaquePath:
        PathStates(c, p, special);
        break;
      case State::Query:
      case State::Fragment:
        QueryAndFragmentStates(c, special);
        break;
    }
    if (!ok) return std::nullopt;
    if (p >= size_) break;
  }

  if (!url_.opaque_path) {
    // Segments are joined only here, each after a "/". The segments "a" and "" give "/a/"; no
    // segments give an empty path.
    for (const auto& s : segments_) url_.path += "/" + s;
  }
  return std::move(url_);
}

bool Parser::SchemeStates(int c, std::ptrdiff_t& p) {
  if (state_ == State::SchemeStart) {
    if (!IsAlpha(c)) return false;  // no scheme, and there is no base URL
    buffer_ += Lower(static_cast<char>(c));
    state_ = State::Scheme;
    return true;
  }
  if (IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += Lower(static_cast<char>(c));
    return true;
  }
  // Any other point, the end of the input included, means there is no scheme, and without a base
  // URL that is a failure.
  if (c != ':') return false;
  url_.scheme = buffer_;
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (IsSpecialScheme(url_.scheme)) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (NextIs(p, '/')) {
    state_ = State::PathOrAuthority;
    ++p;
  } else {
    url_.opaque_path = true;
    state_ = State::OpaquePath;
  }
  return true;
}

bool Parser::AuthorityStates(int c, std::ptrdiff_t& p, bool special) {
  switch (state_) {
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      // Exactly "//" is skipped. Otherwise the point is read again in the next state, which skips
      // any mix of "/" and "\".
      if (c == '/' && NextIs(p, '/')) {
        ++p;
      } else {
        --p;
      }
      break;

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        --p;
      }
      break;

    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p;
      }
      break;

    default:  // Authority
      if (c == '@') {
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (unsigned char b : buffer_) {
          // Only the first ":" of the whole userinfo splits the username from the password. Later
          // ones are encoded into the password as "%3A".
          if (b == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          AppendEncoded(password_token_seen_ ? url_.password : url_.username, b, UserinfoSet);
        }
        buffer_.clear();
      } else if (IsPartEnd(c, special)) {
        if (at_sign_seen_ && buffer_.empty()) return false;
        // Moves back to the start of the buffered text so that the Host state reads it again. With
        // "u@h/", the buffer holds "h", `p` goes back two to the "@", and the loop's increment
        // lands on "h".
        p -= std::ssize(buffer_) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_ += static_cast<char>(c);
      }
      break;
  }
  return true;
}

bool Parser::HostStates(int c, std::ptrdiff_t& p, bool special) {
  if (state_ == State::Host) {
    // A ":" inside "[...]" belongs to an IPv6 address and does not start the port.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty() || !TakeHost(special)) return false;
      state_ = State::Port;
    } else if (IsPartEnd(c, special)) {
      --p;
      // Special URLs need a host. A non-special URL may have an empty host, which is parsed as "".
      if ((special && buffer_.empty()) || !TakeHost(special)) return false;
      state_ = State::PathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return true;
  }
  // Port
  if (IsDigit(c)) {
    buffer_ += static_cast<char>(c);
    return true;
  }
  if (!IsPartEnd(c, special)) return false;
  if (!buffer_.empty()) {
    unsigned long value = 0;
    for (char d : buffer_) {
      // The check after each digit keeps `value` small, so a long run of digits fails as soon as
      // it passes 65535 instead of overflowing.
      value = value * 10 + static_cast<unsigned long>(d - '0');
      if (value > 65535) return false;
    }
    if (static_cast<int>(value) == DefaultPort(url_.scheme)) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(value);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  --p;
  return true;
}

bool Parser::FileStates(int c, std::ptrdiff_t& p) {
  switch (state_) {
    case State::File:
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else {
        state_ = State::Path;
        --p;
      }
      break;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
      } else {
        state_ = State::Path;
        --p;
      }
      break;

    default:  // FileHost
      if (!IsPartEnd(c, /*special=*/true)) {
        buffer_ += static_cast<char>(c);
        break;
      }
      --p;
      // `p` has already moved back, so Path sees the ending point next, with a drive letter such
      // as "C:" still in the buffer.
      if (IsWindowsDriveLetter(buffer_)) {
        // "file://C:/x" names a drive, not a host; the path state takes the buffer.
        state_ = State::Path;
        break;
      }
      if (buffer_.empty()) {
        url_.host = "";
      } else {
        if (!TakeHost(/*special=*/true)) return false;
        // The host "localhost", in any case since domains are lower-cased, is written as the empty
        // host.
        if (*url_.host == "localhost") url_.host = "";
      }
      state_ = State::PathStart;
      break;
  }
  return true;
}

void Parser::PathStates(int c, std::ptrdiff_t& p, bool special) {
  switch (state_) {
    case State::PathStart:
      if (special) {
        state_ = State::Path;
        // A special path always starts a segment. A leading "/" or "\" is consumed as its
        // separator; any other point is read again inside the first segment.
        if (c != '/' && c != '\\') --p;
      } else if (!StartQueryOrFragment(c) && c != kEof) {
        state_ = State::Path;
        if (c != '/') --p;
      }
      break;

    case State::Path:
      if (IsPartEnd(c, special)) {
        // kEof, "?" and "#" also end a segment but count as no slash, so a final ".." or "."
        // leaves an empty last segment: "/a/b/.." gives "/a/".
        EndSegment(/*slash=*/c == '/' || (special && c == '\\'));
        StartQueryOrFragment(c);
      } else {
        AppendEncoded(buffer_, static_cast<unsigned char>(c), PathSet);
      }
      break;

    default:  // OpaquePath
      if (!StartQueryOrFragment(c) && c != kEof) {
        // An opaque path keeps every printable ASCII character, the space and "/" included, and
        // encodes only controls and non-ASCII bytes.
        AppendEncoded(url_.path, static_cast<unsigned char>(c), C0ControlSet);
      }
      break;
  }
}

void Parser::QueryAndFragmentStates(int c, bool special) {
  // kEof adds nothing. A fragment ends only at the end of the input, and a query ends there or at
  // "#".
  if (c == kEof) return;
  if (state_ == State::Query) {
    if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else {
      AppendEncoded(*url_.query, static_cast<unsigned char>(c),
                    special ? SpecialQuerySet : QuerySet);
    }
    return;
  }
  AppendEncoded(*url_.fragment, static_cast<unsigned char>(c), FragmentSet);
}

bool Parser::StartQueryOrFragment(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else {
    return false;
  }
  return true;
}

bool Parser::TakeHost(bool special) {
  auto host = ParseHost(buffer_, special);
  if (!host) return false;
  url_.host = std::move(*host);
  buffer_.clear();
  return true;
}

void Parser::EndSegment(bool slash) {
  if (IsDoubleDot(buffer_)) {
    ShortenPath();
    if (!slash) segments_.emplace_back();
  } else if (IsSingleDot(buffer_)) {
    if (!slash) segments_.emplace_back();
  } else {
    // A first segment such as "C|" in a file URL is normalized to "C:".
    if (url_.scheme == "file" && segments_.empty() && IsWindowsDriveLetter(buffer_)) {
      buffer_[1] = ':';
    }
    segments_.push_back(buffer_);
  }
  buffer_.clear();
}

void Parser::ShortenPath() {
  if (url_.scheme == "file" && segments_.size() == 1 &&
      IsNormalizedWindowsDriveLetter(segments_[0])) {
    return;
  }
  if (!segments_.empty()) segments_.pop_back();
}

}  // namespace

bool Url::special() const { return IsSpecialScheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Userinfo is written only when one of its parts is non-empty. An empty username with a
    // password gives ":pw@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    // port is set only when it differs from the scheme's default, so href never shows a default
    // port.
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.starts_with("//")) {
    // Keeps a path that begins with an empty segment from reading as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin_serialization() const {
  if (scheme == "blob") {
    // A blob URL takes the origin of the URL in its path, but only when that URL is http or https.
    // Anything else gives "null".
    auto inner = Parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
      return inner->origin_serialization();
    }
    return "null";
  }
  // Non-special schemes, file URLs and URLs without a host have an opaque origin, written "null".
  if (!special() || scheme == "file" || !host) return "null";
  std::string out = scheme + "://" + *host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<Url> Parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and line feeds anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string in;
  // Invalid UTF-8 is replaced before parsing, so every non-ASCII byte the parser sees belongs to a
  // valid sequence and is percent-encoded byte by byte.
  for (char c : utf8::ToValid(raw)) {
    if (c != '\t' && c != '\n' && c != '\r') in += c;
  }
  return Parser(std::move(in)).Run();
}

}  // namespace base::whatwg
