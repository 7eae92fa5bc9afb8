// Decode: one YAML 1.2 (or JSON) document into a checked, normalised recipe.
//
// The YAML road reads libfyaml's events into a flat list of nodes (no recursion in
// the parser, no values built yet), then walks that list with the depth, size, key
// and scalar rules, building values only for what passes.

#include <libfyaml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

namespace json = base::json;
using internal::Tag;

namespace {

constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxItems = 256;
constexpr std::size_t kMaxKeys = 256;
// Past this nesting, or this many entries in one list or object, the walk is bound to
// fail, so the parser is not run further.
constexpr std::size_t kStopDepth = 1024;
constexpr std::uint32_t kStopEntries = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Plain scalar resolution ----

bool Digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (i < s.size() && n < max && IsDigit(s[i])) ++i, ++n;
  return n >= min;
}

int Number2(std::string_view s, std::size_t from, std::size_t to) {
  int v = 0;
  for (std::size_t i = from; i < to; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool ValidDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// yyyy-m-d, optionally followed by a time: "T" or "t" with an optional zone, or
// blanks without one.
bool IsTimestamp(std::string_view s) {
  std::size_t i = 0;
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
  bool zoned = s[i] == 'T' || s[i] == 't';
  if (zoned) {
    ++i;
  } else {
    std::size_t b = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == b) return false;
  }
  auto field = [&](int max, bool colon) {
    if (colon && (i >= s.size() || s[i++] != ':')) return false;
    std::size_t f = i;
    if (!Digits(s, i, 1, 2)) return false;
    return Number2(s, f, i) <= max;
  };
  if (!field(23, false) || !field(59, true) || !field(59, true)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i == s.size()) return true;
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
    if (v > (static_cast<unsigned __int128>(1) << 64)) return false;
  }
  const unsigned __int128 limit = neg    ? (static_cast<unsigned __int128>(1) << 63)
                                  : sign ? (static_cast<unsigned __int128>(1) << 63) - 1
                                         : (static_cast<unsigned __int128>(1) << 64) - 1;
  return v <= limit;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYamlFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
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

namespace internal {

Tag ResolvePlain(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") {
    return Tag::Bool;
  }
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Tag::Null;
  if (s == "<<") return Tag::Merge;
  std::string_view u = s;
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) u.remove_prefix(1);
  if (u == ".inf" || u == ".Inf" || u == ".INF") return Tag::Float;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return Tag::Float;
  char c = s[0];
  if (!(IsDigit(c) || c == '+' || c == '-' || c == '.')) return Tag::Str;
  if (IsTimestamp(s)) return Tag::Timestamp;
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
  if (s[i] == '0') return i == 0 && s.size() == 1;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
  }
  return true;
}

bool IsAcceptedFloat(std::string_view s) {
  if (!IsJsonNumber(s)) return false;
  double d = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (end != s.data() + s.size()) return false;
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
    if (r.ec != std::errc()) exp = e[0] == '-' ? INT64_MIN / 2 : INT64_MAX / 2;
  }
  std::int64_t magnitude = lead > 0 ? lead - 1 + exp : exp - zeros_after_point - 1;
  return magnitude < 0;
}

}  // namespace internal

namespace {

// ---- The flat node list ----

enum class NodeType : std::uint8_t { Scalar, Sequence, Mapping, Alias };

// An explicit tag as far as the walk cares: none, one of the standard scalar tags, or
// anything else.
enum class Explicit : std::uint8_t { None, Str, Int, Float, Bool, Null, Timestamp, Merge, Other };

struct Node {
  NodeType type = NodeType::Scalar;
  Explicit tag = Explicit::None;
  bool anchored = false;
  bool plain = false;
  // More children than a list or object may hold; the rest were not recorded.
  bool oversized = false;
  std::uint32_t count = 0;  // children recorded: items, or keys and values in turn
  std::uint32_t end = 0;    // index one past this node's subtree
  std::string text;
};

Explicit ClassifyTag(std::string_view tag) {
  static constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (!tag.starts_with(kPrefix)) return Explicit::Other;
  std::string_view name = tag.substr(kPrefix.size());
  if (name == "str") return Explicit::Str;
  if (name == "int") return Explicit::Int;
  if (name == "float") return Explicit::Float;
  if (name == "bool") return Explicit::Bool;
  if (name == "null") return Explicit::Null;
  if (name == "timestamp") return Explicit::Timestamp;
  if (name == "merge") return Explicit::Merge;
  return Explicit::Other;
}

Tag ResolvedTag(const Node& n) {
  switch (n.tag) {
    case Explicit::None:
      return n.plain ? internal::ResolvePlain(n.text) : Tag::Str;
    case Explicit::Str:
      return Tag::Str;
    case Explicit::Int:
      return Tag::Int;
    case Explicit::Float:
      return Tag::Float;
    case Explicit::Bool:
      return Tag::Bool;
    case Explicit::Null:
      return Tag::Null;
    case Explicit::Timestamp:
      return Tag::Timestamp;
    case Explicit::Merge:
      return Tag::Merge;
    case Explicit::Other:
      return Tag::Other;
  }
  return Tag::Other;
}

// Collects libfyaml's diagnostics instead of letting them reach standard error.
struct Diagnostics {
  std::string text;
  static void Output(fy_diag*, void* user, const char* buf, size_t len) {
    auto* self = static_cast<Diagnostics*>(user);
    if (self->text.size() < 4096) self->text.append(buf, std::min<size_t>(len, 4096));
  }
  // The first diagnostic line: "<input>:line:column: error: message".
  struct First {
    std::string message;
    int line = 0, column = 0;
  };
  First Parse() const {
    First f;
    std::string_view first = text;
    first = first.substr(0, first.find('\n'));
    static constexpr std::string_view kError = ": error: ";
    std::size_t at = first.find(kError);
    if (at == std::string_view::npos) {
      f.message = first.empty() ? "syntax error" : std::string(first);
      return f;
    }
    f.message = first.substr(at + kError.size());
    std::string_view head = first.substr(0, at);
    std::size_t c = head.rfind(':');
    if (c == std::string_view::npos || c == 0) return f;
    std::size_t l = head.rfind(':', c - 1);
    if (l == std::string_view::npos) return f;
    std::string_view line = head.substr(l + 1, c - l - 1), column = head.substr(c + 1);
    auto number = [](std::string_view v, int& out) {
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
      return !v.empty() && ec == std::errc() && end == v.data() + v.size() && out > 0;
    };
    if (!number(line, f.line) || !number(column, f.column)) f.line = f.column = 0;
    return f;
  }
  // "line L, column C: message"
  std::string Message() const {
    First f = Parse();
    if (f.line == 0) return f.message;
    return "line " + std::to_string(f.line) + ", column " + std::to_string(f.column) + ": " +
           f.message;
  }
};

struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct DiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};
struct EventGuard {
  fy_parser* parser;
  fy_event* event;
  ~EventGuard() {
    if (event) fy_parser_event_free(parser, event);
  }
};

std::string_view TokenText(fy_token* t) {
  if (!t) return {};
  size_t len = 0;
  const char* p = fy_token_get_text(t, &len);
  return p ? std::string_view(p, len) : std::string_view();
}

// What one reading of the stream found besides its nodes.
struct Reading {
  bool stopped = false;                  // ended early, on absurd nesting or entries
  bool root_flow = false;                // the root is a flow collection or a quoted scalar
  int error_line = 0, error_column = 0;  // where the parser failed, 1-based
};

base::Status ParseError(const Diagnostics& diag, Reading& r) {
  auto first = diag.Parse();
  r.error_line = first.line;
  r.error_column = first.column;
  return base::Fail("/: invalid YAML/JSON: " + diag.Message());
}

base::Status OneDocument() { return base::Fail("/: exactly one document is required"); }

// Reads the stream into `nodes`: exactly one document, whose nodes deeper than the
// walk will look are left out.
base::Status ReadEvents(std::string_view bytes, std::vector<Node>& nodes, Reading& r) {
  r = Reading{};
  Diagnostics diag;
  fy_diag_cfg dc;
  fy_diag_cfg_default(&dc);
  dc.fp = nullptr;
  dc.output_fn = &Diagnostics::Output;
  dc.user = &diag;
  dc.level = FYET_ERROR;
  dc.colorize = false;
  dc.show_source = false;
  dc.show_position = false;
  dc.show_type = false;
  dc.show_module = false;
  std::unique_ptr<fy_diag, DiagDeleter> d(fy_diag_create(&dc));
  if (!d) return base::Fail("/: invalid YAML/JSON: parser unavailable");

  fy_parse_cfg cfg{};
  cfg.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE |
                                      FYPCF_DISABLE_DEPTH_LIMIT | FYPCF_ALLOW_DUPLICATE_KEYS);
  cfg.diag = d.get();
  std::unique_ptr<fy_parser, ParserDeleter> p(fy_parser_create(&cfg));
  if (!p || fy_parser_set_string(p.get(), bytes.data(), bytes.size()) != 0) {
    return base::Fail("/: invalid YAML/JSON: parser unavailable");
  }

  struct Open {
    std::uint32_t index;
    bool mapping;
    std::uint32_t seen = 0;  // entries read, recorded or not
  };
  std::vector<Open> open;
  // Entries so far of each open collection inside a subtree that is left out.
  std::vector<std::uint32_t> skipped;
  bool in_document = false, root_done = false, document_done = false;
  auto absurd = [](std::uint32_t count) { return count > 2 * kStopEntries; };

  for (;;) {
    EventGuard ev{p.get(), fy_parser_parse(p.get())};
    if (!ev.event) {
      // The parser stops on an error (or, oddly, without one).
      if (root_done) return OneDocument();
      return ParseError(diag, r);
    }
    fy_event* e = ev.event;
    switch (e->type) {
      case FYET_STREAM_START:
        continue;
      case FYET_STREAM_END:
        if (!in_document && !document_done) return base::Fail("/: invalid YAML/JSON: EOF");
        if (!document_done) return ParseError(diag, r);
        return {};
      case FYET_DOCUMENT_START:
        if (document_done) return OneDocument();
        in_document = true;
        continue;
      case FYET_DOCUMENT_END:
        in_document = false;
        document_done = true;
        continue;
      default:
        break;
    }
    if (document_done || root_done) return OneDocument();

    const bool starts = e->type == FYET_SEQUENCE_START || e->type == FYET_MAPPING_START;
    const bool ends = e->type == FYET_SEQUENCE_END || e->type == FYET_MAPPING_END;
    if (ends) {
      if (!skipped.empty()) {
        skipped.pop_back();
        continue;
      }
      if (open.empty()) return ParseError(diag, r);
      nodes[open.back().index].end = static_cast<std::uint32_t>(nodes.size());
      open.pop_back();
      if (open.empty()) root_done = true;
      continue;
    }
    // Once nesting or the entries of one collection are far past the limits, the walk
    // is bound to fail where it already can see, so the rest is not read.
    if (!skipped.empty()) {
      if (absurd(++skipped.back())) break;
      if (starts) {
        skipped.push_back(0);
        if (open.size() + skipped.size() > kStopDepth) break;
      }
      continue;
    }
    if (!open.empty()) {
      Open& o = open.back();
      Node& parent = nodes[o.index];
      if (absurd(++o.seen)) break;
      // Entries past the limit, and nodes below the depth limit, are left out: the
      // walk stops above them.
      if (parent.count >= (o.mapping ? 2 * kMaxKeys : kMaxItems)) parent.oversized = true;
      if (parent.oversized || open.size() > kMaxDepth + 1) {
        if (starts) skipped.push_back(0);
        continue;
      }
    }
    if (!open.empty()) ++nodes[open.back().index].count;
    Node n;
    fy_token* anchor = nullptr;
    fy_token* tag = nullptr;
    switch (e->type) {
      case FYET_SCALAR:
        n.type = NodeType::Scalar;
        anchor = e->scalar.anchor;
        tag = e->scalar.tag;
        n.plain = fy_token_scalar_style(e->scalar.value) == FYSS_PLAIN;
        n.text = TokenText(e->scalar.value);
        break;
      case FYET_ALIAS:
        n.type = NodeType::Alias;
        break;
      case FYET_SEQUENCE_START:
        n.type = NodeType::Sequence;
        anchor = e->sequence_start.anchor;
        tag = e->sequence_start.tag;
        break;
      case FYET_MAPPING_START:
        n.type = NodeType::Mapping;
        anchor = e->mapping_start.anchor;
        tag = e->mapping_start.tag;
        break;
      default:
        return ParseError(diag, r);
    }
    n.anchored = anchor != nullptr;
    if (tag) n.tag = ClassifyTag(TokenText(tag));
    nodes.push_back(std::move(n));
    nodes.back().end = static_cast<std::uint32_t>(nodes.size());
    if (starts) {
      if (open.empty()) {
        fy_token* t = e->type == FYET_MAPPING_START ? e->mapping_start.mapping_start
                                                    : e->sequence_start.sequence_start;
        fy_token_type type = t ? fy_token_get_type(t) : FYTT_NONE;
        r.root_flow = type == FYTT_FLOW_MAPPING_START || type == FYTT_FLOW_SEQUENCE_START;
      }
      open.push_back(
          Open{static_cast<std::uint32_t>(nodes.size() - 1), e->type == FYET_MAPPING_START});
    } else if (open.empty()) {
      // A quoted root ends at its closing quote, as a flow collection at its bracket.
      fy_scalar_style style =
          e->type == FYET_SCALAR ? fy_token_scalar_style(e->scalar.value) : FYSS_PLAIN;
      r.root_flow = style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED;
      root_done = true;
    }
  }
  // Stopped early: close what is open; the walk fails inside it.
  r.stopped = true;
  for (const Open& o : open) nodes[o.index].end = static_cast<std::uint32_t>(nodes.size());
  return {};
}

// Where a flow collection first nests too deep or holds too many entries for the
// walk to pass, or npos. A rough scan (quoted text and comments skipped): the parser
// looks ahead across a whole flow collection before it reports the first event, so
// such a collection is given to it cut short.
std::size_t FlowCut(std::string_view s) {
  // Enough separators that the reading stops inside this collection.
  constexpr std::uint32_t kEntries = 2 * kStopEntries + 16;
  std::vector<std::uint32_t> commas(kStopDepth + 2, 0);
  std::size_t depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '[' || c == '{') {
      if (++depth > kStopDepth) return i + 1;
      commas[depth] = 0;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    } else if (c == ',') {
      if (depth > 0 && ++commas[depth] > kEntries) return i + 1;
    } else if (c == '"') {
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\') ++i;
      }
    } else if (c == '\'') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'')
            ++i;
          else
            break;
        }
      }
    } else if (c == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t' || s[i - 1] == '\n')) {
      while (i < s.size() && s[i] != '\n') ++i;
    }
  }
  return std::string_view::npos;
}

// Byte offset of a 1-based line and column (columns count code points), or npos.
std::size_t Offset(std::string_view s, int line, int column) {
  std::size_t i = 0;
  for (int l = 1; l < line; ++l) {
    while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
    if (i >= s.size()) return std::string_view::npos;
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    ++i;
  }
  for (int c = 1; c < column; ++c) {
    if (i >= s.size()) return std::string_view::npos;
    std::size_t n = base::utf8::SequenceLength(s.substr(i));
    i += n ? n : 1;
  }
  return i <= s.size() ? i : std::string_view::npos;
}

// Whether the text holds nothing but blank lines (spaces and tabs) and comment lines,
// after an optional byte order mark.
bool NoContent(std::string_view s) {
  if (s.starts_with("\xef\xbb\xbf")) s.remove_prefix(3);
  bool comment = false;
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      comment = false;
    } else if (!comment && c == '#') {
      comment = true;
    } else if (!comment && c != ' ' && c != '\t') {
      return false;
    }
  }
  return true;
}

base::Status ReadYaml(std::string_view bytes, std::vector<Node>& nodes) {
  Reading r;
  if (std::size_t cut = FlowCut(bytes); cut != std::string_view::npos) {
    // The cut is only taken when reading the shorter text did reach the stop depth.
    auto st = ReadEvents(bytes.substr(0, cut), nodes, r);
    if (r.stopped) return st;
    nodes.clear();
  }
  auto st = ReadEvents(bytes, nodes, r);
  // The parser refuses a stream of only tab-indented blank lines, which holds no
  // document like any other blank text.
  if (!st && NoContent(bytes)) return base::Fail("/: invalid YAML/JSON: EOF");
  if (st || r.error_line == 0) return st;
  // The parser may fail on text after a closed flow collection or quoted scalar before
  // it reports that root (a stray "]"): when the text before the failure is one whole
  // document of that kind, the failure lies after the first document.
  std::size_t at = Offset(bytes, r.error_line, r.error_column);
  if (at == std::string_view::npos || at == 0 || at >= bytes.size()) return st;
  std::vector<Node> prefix;
  Reading pr;
  if (ReadEvents(bytes.substr(0, at), prefix, pr) && !pr.stopped && pr.root_flow) {
    return OneDocument();
  }
  return st;
}

// ---- The tree walk ----

void AppendPointerToken(std::string& p, std::string_view key) {
  p.push_back('/');
  for (char c : key) {
    if (c == '~')
      p += "~0";
    else if (c == '/')
      p += "~1";
    else
      p.push_back(c);
  }
}

class Walker {
 public:
  explicit Walker(std::vector<Node>& nodes) : nodes_(nodes) {}

  base::Result<json::Value> Run() {
    if (nodes_.empty()) return base::Fail("/: invalid YAML/JSON: EOF");
    std::string pointer;
    return Convert(0, pointer, 0);
  }

 private:
  base::Result<json::Value> Convert(std::size_t i, std::string& p, std::size_t depth) {
    Node& n = nodes_[i];
    if (depth > kMaxDepth) return Fail(p, "nesting exceeds 32");
    if (n.anchored || n.type == NodeType::Alias) {
      return Fail(p, "YAML anchors and aliases are unsupported");
    }
    switch (n.type) {
      case NodeType::Sequence: {
        if (n.oversized || n.count > kMaxItems) return Fail(p, "array exceeds 256 items");
        json::Array items;
        items.reserve(n.count);
        std::size_t size = p.size();
        std::size_t child = i + 1;
        for (std::uint32_t k = 0; k < n.count; ++k) {
          p += '/';
          p += std::to_string(k);
          auto v = Convert(child, p, depth + 1);
          if (!v) return v;
          p.resize(size);
          items.push_back(std::move(*v));
          child = nodes_[child].end;
        }
        return json::Value(std::move(items));
      }
      case NodeType::Mapping: {
        if (n.oversized || n.count / 2 > kMaxKeys) return Fail(p, "object exceeds 256 keys");
        json::Object members;
        std::size_t size = p.size();
        std::size_t child = i + 1;
        for (std::uint32_t k = 0; k < n.count; k += 2) {
          Node& key = nodes_[child];
          if (key.type != NodeType::Scalar || ResolvedTag(key) != Tag::Str) {
            return Fail(p, "object keys must be strings");
          }
          std::size_t value = key.end;
          AppendPointerToken(p, key.text);
          auto [slot, inserted] = members.try_emplace(std::move(key.text));
          if (!inserted) return Fail(p, "duplicate key");
          if (k + 1 >= n.count) return base::Fail("/: invalid YAML/JSON: mapping without value");
          auto v = Convert(value, p, depth + 1);
          if (!v) return v;
          p.resize(size);
          slot->second = std::move(*v);
          child = nodes_[value].end;
        }
        return json::Value(std::move(members));
      }
      case NodeType::Scalar:
        return Scalar(n, p);
      case NodeType::Alias:
        break;
    }
    return Fail(p, "YAML anchors and aliases are unsupported");
  }

  static base::Result<json::Value> Scalar(Node& n, const std::string& p) {
    switch (ResolvedTag(n)) {
      case Tag::Str:
      case Tag::Timestamp:
        return json::Value(std::move(n.text));
      case Tag::Int:
        if (!internal::IsCanonicalInteger(n.text)) return Fail(p, "noncanonical integer");
        return json::Value(json::Number{std::move(n.text)});
      case Tag::Float:
        if (!internal::IsAcceptedFloat(n.text)) return Fail(p, "noncanonical number");
        return json::Value(json::Number{std::move(n.text)});
      case Tag::Bool:
        return json::Value(n.text == "true" || n.text == "True" || n.text == "TRUE");
      case Tag::Null:
        return json::Value(nullptr);
      case Tag::Merge:
      case Tag::Other:
        break;
    }
    return Fail(p, "unsupported scalar tag");
  }

  static std::unexpected<base::Error> Fail(const std::string& p, std::string_view reason) {
    std::string text = p;
    text += ": ";
    text += reason;
    return base::Fail(std::move(text));
  }

  std::vector<Node>& nodes_;
};

// ---- The JSON road for text that our writer produced ----

// Whether a value read by the JSON tokenizer already meets every rule of the walk; if
// not, the YAML road decides (and names the first fault in reading order).
bool MeetsWalk(const json::Value& v, std::size_t depth) {
  if (depth > kMaxDepth) return false;
  switch (v.kind()) {
    case json::Kind::Number: {
      const std::string& t = v.number_text();
      switch (internal::ResolvePlain(t)) {
        case Tag::Int:
          return internal::IsCanonicalInteger(t);
        case Tag::Float:
          return internal::IsAcceptedFloat(t);
        default:
          return false;
      }
    }
    case json::Kind::Array:
      if (v.as_array().size() > kMaxItems) return false;
      for (const auto& e : v.as_array()) {
        if (!MeetsWalk(e, depth + 1)) return false;
      }
      return true;
    case json::Kind::Object:
      if (v.as_object().size() > kMaxKeys) return false;
      for (const auto& [k, e] : v.as_object()) {
        if (!MeetsWalk(e, depth + 1)) return false;
      }
      return true;
    default:
      return true;
  }
}

// A "\u" escape of a UTF-16 surrogate: the YAML parser decides about those (it
// joins a pair and refuses a lone one), so such text goes the YAML road.
bool HasSurrogateEscape(std::string_view s) {
  for (std::size_t i = s.find("\\u"); i != std::string_view::npos; i = s.find("\\u", i + 2)) {
    if (i + 3 < s.size() && (s[i + 2] == 'd' || s[i + 2] == 'D')) {
      char c = s[i + 3];
      if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return true;
      }
    }
  }
  return false;
}

std::optional<json::Value> ReadWritten(std::string_view text) {
  if (text.empty() || text[0] != '{' || text.find('\n') != std::string_view::npos ||
      HasSurrogateEscape(text)) {
    return std::nullopt;
  }
  json::ReadOptions options;
  options.refuse_duplicates = true;
  options.max_depth = kMaxDepth + 2;
  auto v = json::Read(text, options);
  if (!v || !MeetsWalk(*v, 0)) return std::nullopt;
  return std::move(*v);
}

// ---- Common steps ----

base::Status CheckInput(std::string_view bytes) {
  if (bytes.size() > kMaxInput) {
    return base::Fail("/: input exceeds " + std::to_string(kMaxInput) + " bytes");
  }
  if (!base::utf8::Valid(bytes)) return base::Fail("/: input must be UTF-8");
  return {};
}

base::Result<json::Value> ReadTree(std::string_view bytes) {
  std::vector<Node> nodes;
  if (auto st = ReadYaml(bytes, nodes); !st) return std::unexpected(st.error());
  return Walker(nodes).Run();
}

void Normalise(Document& doc) {
  if (!doc.contains("schema_version")) doc.emplace("schema_version", json::Value::Integer(1));
  if (auto it = doc.find("intent"); it != doc.end() && it->second.is_string()) {
    json::Object o;
    o.emplace("description", std::move(it->second.as_string()));
    it->second = json::Value(std::move(o));
  }
  auto wrap_items = [&doc](std::string_view list, const char* member) {
    auto it = doc.find(list);
    if (it == doc.end() || !it->second.is_array()) return;
    for (auto& item : it->second.as_array()) {
      if (!item.is_string()) continue;
      json::Object o;
      o.emplace(member, std::move(item.as_string()));
      item = json::Value(std::move(o));
    }
  };
  wrap_items("references", "ref");
  wrap_items("gotchas", "problem");
}

base::Result<Document> Finish(json::Value root) {
  if (!root.is_object()) return base::Fail("/: recipe must be an object");
  if (auto st = ValidateSchema(root); !st) return std::unexpected(st.error());
  Document doc = std::move(root.as_object());
  Normalise(doc);
  return doc;
}

}  // namespace

base::Result<Document> Decode(std::string_view bytes) {
  if (auto st = CheckInput(bytes); !st) return std::unexpected(st.error());
  auto tree = ReadTree(bytes);
  if (!tree) return std::unexpected(tree.error());
  return Finish(std::move(*tree));
}

namespace internal {

base::Result<Document> DecodeWritten(std::string_view text) {
  if (auto st = CheckInput(text); !st) return std::unexpected(st.error());
  if (auto fast = ReadWritten(text)) return Finish(std::move(*fast));
  auto tree = ReadTree(text);
  if (!tree) return std::unexpected(tree.error());
  return Finish(std::move(*tree));
}

}  // namespace internal

}  // namespace tovo::recipe
