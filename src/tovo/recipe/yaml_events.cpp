// The YAML event reader: libyaml's events for one document, read into the flat node
// list that the tree walk takes, stopping early where the walk is bound to fail.
//
// libyaml reads characters as YAML 1.1 does: NEL, LS and PS are line breaks to it,
// DEL, the C1 controls and U+FFFE/U+FFFF stop its reader, and it refuses surrogate
// pair escapes, while YAML 1.2 reads the characters as text (the latter only inside
// quoted scalars) and a pair as the character it names. Each such character or pair
// is handed to the parser as a stand-in that the input neither holds nor names by an
// escape, and put back in the scalars read.

#include "tovo/recipe/yaml_events.h"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"

namespace tovo::recipe::internal {

namespace {

// Past this nesting, or this many entries in one list or object, the walk is bound to
// fail where the reading already got, so the parser is not run further. The nesting
// bound also bounds the parser's work: libyaml looks at every open flow level for
// each token it reads.
constexpr std::size_t kStopDepth = 64;
constexpr std::uint32_t kStopEntries = 8192;

// ---- The text the parser reads ----

bool NeedsStandIn(char32_t c) {
  return c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfffe ||
         c == 0xffff;
}
// YAML 1.2 allows these characters inside quoted scalars only.
bool QuotedOnly(char32_t c) { return NeedsStandIn(c) && c != 0x85 && c != 0x2028 && c != 0x2029; }

// The code point of a UTF-8 sequence at s[i] in valid UTF-8 text, and its length.
char32_t CodePointAt(std::string_view s, std::size_t i, std::size_t& length) {
  char32_t c = 0;
  length = base::utf8::Decode(s.substr(i), c);
  if (length == 0) length = 1;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// The value of `digits` hexadecimal digits at s[i], or -1.
long Hex(std::string_view s, std::size_t i, std::size_t digits) {
  if (i + digits > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + digits; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// A "\u" escape pair of a UTF-16 high and low surrogate at s[i] ("\ud83d\ude00"),
// as the character it names, or 0.
char32_t SurrogatePairAt(std::string_view s, std::size_t i) {
  if (i + 12 > s.size() || s[i] != '\\' || s[i + 1] != 'u' || s[i + 6] != '\\' || s[i + 7] != 'u') {
    return 0;
  }
  long high = Hex(s, i + 2, 4), low = Hex(s, i + 8, 4);
  if (high < 0xd800 || high > 0xdbff || low < 0xdc00 || low > 0xdfff) return 0;
  return static_cast<char32_t>(0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00));
}

// The input as libyaml is to read it: without a leading byte order mark (libyaml
// counts it as a column of the first line), with stand-ins for the characters it
// misreads, and with each surrogate pair escape, which it refuses, written as one
// "\U" escape of a stand-in.
class ParserText {
 public:
  explicit ParserText(std::string_view bytes) : text_(bytes) {
    if (text_.starts_with("\xef\xbb\xbf")) text_.remove_prefix(3);
    std::string_view s = text_;
    std::size_t first = FirstToReplace(s);
    if (first == std::string_view::npos) return;
    ChooseStandIns(s);
    owned_.reserve(s.size() + 64);
    owned_.append(s.substr(0, first));
    for (std::size_t i = first; i < s.size();) {
      if (s[i] == '\\') {
        // In a run of backslashes only the last can begin a "\u" escape, and only
        // when the run is odd: the others escape one another.
        std::size_t run = 1;
        while (i + run < s.size() && s[i + run] == '\\') ++run;
        owned_.append(run - 1, '\\');
        i += run - 1;
        if (run % 2 == 1) {
          if (char32_t c = SurrogatePairAt(s, i)) {
            AppendEscape(PairStandIn(s.substr(i, 12), c));
            i += 12;
            continue;
          }
        }
        owned_.push_back('\\');
        ++i;
        continue;
      }
      std::size_t n = 0;
      char32_t c = CodePointAt(s, i, n);
      if (NeedsStandIn(c)) {
        AppendUtf8(owned_, StandInFor(c));
        if (QuotedOnly(c)) ++quoted_only_total_;
      } else {
        owned_.append(s.substr(i, n));
      }
      i += n;
    }
    text_ = owned_;
  }
  ParserText(const ParserText&) = delete;
  ParserText& operator=(const ParserText&) = delete;

  std::string_view text() const { return text_; }

  // Puts the original text back into a scalar's value. False when a character that
  // only a quoted scalar may hold stands in a scalar of another style.
  bool Restore(std::string& value, yaml_scalar_style_t style) {
    if (raw_.empty() && pairs_.empty()) return true;
    const bool quoted =
        style == YAML_SINGLE_QUOTED_SCALAR_STYLE || style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    // Outside double quotes a surrogate pair escape is plain text: its "\U" spelling
    // goes back to the spelling written.
    const bool escapes = style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < value.size();) {
      auto b = static_cast<unsigned char>(value[i]);
      if (b >= 0xf0) {
        std::size_t n = 0;
        char32_t c = CodePointAt(value, i, n);
        if (auto r = std::ranges::find(raw_, c, &RawStandIn::stand_in); r != raw_.end()) {
          if (QuotedOnly(r->original)) {
            if (!quoted) return false;
            ++quoted_only_seen_;
          }
          out.append(value, copied, i - copied);
          AppendUtf8(out, r->original);
          copied = i + n;
        } else if (auto p = FindPair(c); escapes && p) {
          out.append(value, copied, i - copied);
          AppendUtf8(out, p->character);
          copied = i + n;
        }
        i += n;
        continue;
      }
      if (!escapes && b == '\\' && i + 10 <= value.size() && value[i + 1] == 'U') {
        long c = Hex(value, i + 2, 8);
        if (const Pair* p = c > 0 ? FindPair(static_cast<char32_t>(c)) : nullptr) {
          out.append(value, copied, i - copied);
          out += p->written;
          copied = i + 10;
          i += 10;
          continue;
        }
      }
      ++i;
    }
    if (copied == 0) return true;
    out.append(value, copied);
    value = std::move(out);
    return true;
  }

  // Whether every character that only a quoted scalar may hold was found in one (and
  // none stood in a comment or between tokens).
  bool AllQuotedOnlyPlaced() const { return quoted_only_seen_ == quoted_only_total_; }
  void ResetCounts() { quoted_only_seen_ = 0; }

 private:
  struct RawStandIn {
    char32_t original;
    char32_t stand_in;
  };
  struct Pair {
    std::string written;  // the escape pair as written, "\ud83d\ude00"
    char32_t character;   // what it names
    char32_t stand_in;
  };

  static std::size_t FirstToReplace(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      unsigned char b = s[i];
      if (b == 0x7f) return i;
      if (b == '\\' && SurrogatePairAt(s, i)) {
        // From the start of its run of backslashes, which decides whether it escapes.
        while (i > 0 && s[i - 1] == '\\') --i;
        return i;
      }
      if (i + 1 >= s.size()) break;
      unsigned char b1 = s[i + 1];
      if (b == 0xc2 && b1 >= 0x80 && b1 <= 0x9f) return i;
      if (i + 2 >= s.size()) continue;
      unsigned char b2 = s[i + 2];
      if (b == 0xe2 && b1 == 0x80 && (b2 == 0xa8 || b2 == 0xa9)) return i;
      if (b == 0xef && b1 == 0xbf && (b2 == 0xbe || b2 == 0xbf)) return i;
    }
    return std::string_view::npos;
  }

  // Stand-ins come from the supplementary planes, which the text can name only by
  // writing them, by a "\U" escape or by a surrogate pair escape; every such code
  // point is ruled out, wherever it appears.
  void ChooseStandIns(std::string_view s) {
    taken_.assign(kLast - kFirst + 1, false);
    auto take = [&](long c) {
      if (c >= static_cast<long>(kFirst) && c <= static_cast<long>(kLast))
        taken_[c - kFirst] = true;
    };
    std::array<bool, 0x10000> wanted{};
    for (std::size_t i = 0; i < s.size();) {
      std::size_t n = 0;
      char32_t c = CodePointAt(s, i, n);
      if (n == 4) take(c);
      if (c < wanted.size() && NeedsStandIn(c)) wanted[c] = true;
      if (c == '\\' && i + 1 < s.size()) {
        if (s[i + 1] == 'U') take(Hex(s, i + 2, 8));
        take(SurrogatePairAt(s, i));
      }
      i += n;
    }
    for (char32_t c = 0; c < wanted.size(); ++c) {
      if (wanted[c]) raw_.push_back(RawStandIn{c, NextFree()});
    }
  }

  char32_t NextFree() {
    while (taken_[next_ - kFirst]) next_ = next_ == kLast ? kFirst : next_ + 1;
    taken_[next_ - kFirst] = true;
    return next_;
  }

  char32_t StandInFor(char32_t c) const {
    auto r = std::ranges::find(raw_, c, &RawStandIn::original);
    return r == raw_.end() ? c : r->stand_in;
  }

  char32_t PairStandIn(std::string_view written, char32_t character) {
    for (const Pair& p : pairs_) {
      if (p.written == written) return p.stand_in;
    }
    pairs_.push_back(Pair{std::string(written), character, NextFree()});
    by_stand_in_.emplace(pairs_.back().stand_in, pairs_.size() - 1);
    return pairs_.back().stand_in;
  }

  const Pair* FindPair(char32_t stand_in) const {
    auto it = by_stand_in_.find(stand_in);
    return it == by_stand_in_.end() ? nullptr : &pairs_[it->second];
  }

  void AppendEscape(char32_t c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    owned_ += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) owned_.push_back(kDigits[(c >> shift) & 0xf]);
  }

  static constexpr char32_t kFirst = 0x10000, kLast = 0x10ffff;

  std::string_view text_;
  std::string owned_;
  std::vector<RawStandIn> raw_;
  std::vector<Pair> pairs_;
  std::unordered_map<char32_t, std::size_t> by_stand_in_;
  std::vector<bool> taken_;
  char32_t next_ = 0xf0000;
  std::size_t quoted_only_total_ = 0;
  std::size_t quoted_only_seen_ = 0;
};

// ---- Reading the events ----

// What one reading of the stream found besides its nodes.
struct Reading {
  bool stopped = false;                  // ended early, on absurd nesting or entries
  bool root_seen = false;                // the root's first event was read
  bool root_flow = false;                // the root is a flow collection or a quoted scalar
  int error_line = 0, error_column = 0;  // where the parser failed, 1-based
};

struct ParserGuard {
  yaml_parser_t parser;
  ParserGuard() { yaml_parser_initialize(&parser); }
  ~ParserGuard() { yaml_parser_delete(&parser); }
};
struct EventGuard {
  yaml_event_t event{};
  ~EventGuard() { yaml_event_delete(&event); }
};

base::Status Invalid(std::string_view detail) {
  std::string text = "/: invalid YAML/JSON: ";
  text += detail;
  return base::Fail(std::move(text));
}

base::Status OneDocument() { return base::Fail("/: exactly one document is required"); }

// Line and column (1-based, columns in code points) of a byte offset.
void Position(std::string_view s, std::size_t offset, int& line, int& column) {
  line = 1;
  column = 1;
  for (std::size_t i = 0; i < offset && i < s.size();) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) {
      ++line;
      column = 1;
      ++i;
      continue;
    }
    std::size_t n = base::utf8::SequenceLength(s.substr(i));
    i += n ? n : 1;
    ++column;
  }
}

// "line L, column C: what went wrong".
base::Status ParseError(const yaml_parser_t& p, std::string_view text, Reading& r) {
  std::string detail;
  switch (p.error) {
    case YAML_MEMORY_ERROR:
      return Invalid("out of memory");
    case YAML_READER_ERROR:
      Position(text, p.problem_offset, r.error_line, r.error_column);
      break;
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR:
      r.error_line = static_cast<int>(p.problem_mark.line) + 1;
      r.error_column = static_cast<int>(p.problem_mark.column) + 1;
      break;
    default:
      return Invalid("syntax error");
  }
  detail = "line " + std::to_string(r.error_line) + ", column " + std::to_string(r.error_column) +
           ": " + (p.problem ? p.problem : "syntax error");
  if (p.context) {
    detail += " ";
    detail += p.context;
  }
  return Invalid(detail);
}

base::Status Misplaced() {
  return Invalid("control characters are allowed only inside quoted scalars");
}

// Reads `text` (all of the parser's text, or a prefix of it) into `nodes`: exactly
// one document, whose nodes deeper than the walk will look are left out.
base::Status ReadEvents(ParserText& in, std::string_view text, std::vector<Node>& nodes,
                        Reading& r) {
  r = Reading{};
  in.ResetCounts();
  ParserGuard guard;
  yaml_parser_t& p = guard.parser;
  yaml_parser_set_input_string(&p, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  yaml_parser_set_encoding(&p, YAML_UTF8_ENCODING);

  struct Open {
    std::uint32_t index;
    bool mapping;
    std::uint32_t seen = 0;  // entries read, recorded or not
  };
  std::vector<Open> open;
  // Entries so far of each open collection inside a subtree that is left out.
  std::vector<std::uint32_t> skipped;
  // Set once a node is recorded at which the walk is bound to fail (a value below the
  // depth limit, a list or object past its size limit): the walk never looks past it,
  // so the rest of the document is only parsed, not recorded.
  bool doomed = false;
  bool in_document = false, root_done = false, document_done = false;
  auto absurd = [](std::uint32_t count) { return count > kStopEntries; };

  for (;;) {
    EventGuard ev;
    if (!yaml_parser_parse(&p, &ev.event)) {
      // Text after the root that does not parse is text after the first document.
      if (root_done) return OneDocument();
      return ParseError(p, text, r);
    }
    const yaml_event_t& e = ev.event;
    switch (e.type) {
      case YAML_STREAM_START_EVENT:
        continue;
      case YAML_STREAM_END_EVENT:
        if (!in_document && !document_done) return Invalid("EOF");
        if (!in.AllQuotedOnlyPlaced()) return Misplaced();
        return {};
      case YAML_DOCUMENT_START_EVENT:
        if (document_done) return OneDocument();
        in_document = true;
        continue;
      case YAML_DOCUMENT_END_EVENT:
        in_document = false;
        document_done = true;
        continue;
      default:
        break;
    }
    if (document_done || root_done) return OneDocument();

    const bool starts = e.type == YAML_SEQUENCE_START_EVENT || e.type == YAML_MAPPING_START_EVENT;
    const bool ends = e.type == YAML_SEQUENCE_END_EVENT || e.type == YAML_MAPPING_END_EVENT;
    if (ends) {
      if (!skipped.empty()) {
        skipped.pop_back();
        continue;
      }
      if (open.empty()) return Invalid("unbalanced collection end");
      nodes[open.back().index].end = static_cast<std::uint32_t>(nodes.size());
      open.pop_back();
      if (open.empty()) root_done = true;
      continue;
    }
    const bool quoted =
        e.type == YAML_SCALAR_EVENT && (e.data.scalar.style == YAML_SINGLE_QUOTED_SCALAR_STYLE ||
                                        e.data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    const yaml_scalar_style_t style =
        e.type == YAML_SCALAR_EVENT ? e.data.scalar.style : YAML_ANY_SCALAR_STYLE;
    // A scalar that is left out still has its characters checked.
    auto check_left_out = [&]() {
      if (e.type != YAML_SCALAR_EVENT) return true;
      std::string value(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
      return in.Restore(value, style);
    };
    // Once nesting or the entries of one collection are far past the limits, the walk
    // is bound to fail where it already can see, so the rest is not read.
    if (!skipped.empty()) {
      if (absurd(++skipped.back())) break;
      if (starts) {
        skipped.push_back(0);
        if (open.size() + skipped.size() > kStopDepth) break;
      }
      if (!check_left_out()) return Misplaced();
      continue;
    }
    bool key = false;
    if (!open.empty()) {
      Open& o = open.back();
      Node& parent = nodes[o.index];
      if (absurd(++o.seen)) break;
      // Entries past the limit, and nodes below the depth limit, are left out: the
      // walk stops above them.
      if (!doomed && parent.count >= (o.mapping ? 2 * kMaxKeys : kMaxItems)) {
        parent.oversized = true;
        doomed = true;
      }
      if (doomed || open.size() > kMaxDepth + 1) {
        if (starts) skipped.push_back(0);
        if (!check_left_out()) return Misplaced();
        continue;
      }
      key = o.mapping && parent.count % 2 == 0;
      ++parent.count;
      // The walk looks at a key's kind and tag only; a value or item this deep fails.
      if (!key && open.size() == kMaxDepth + 1) doomed = true;
    }
    Node n;
    const yaml_char_t* anchor = nullptr;
    const yaml_char_t* tag = nullptr;
    switch (e.type) {
      case YAML_SCALAR_EVENT:
        n.type = NodeType::Scalar;
        anchor = e.data.scalar.anchor;
        tag = e.data.scalar.tag;
        n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        n.text.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
        if (!in.Restore(n.text, style)) return Misplaced();
        break;
      case YAML_ALIAS_EVENT:
        n.type = NodeType::Alias;
        break;
      case YAML_SEQUENCE_START_EVENT:
        n.type = NodeType::Sequence;
        anchor = e.data.sequence_start.anchor;
        tag = e.data.sequence_start.tag;
        break;
      case YAML_MAPPING_START_EVENT:
        n.type = NodeType::Mapping;
        anchor = e.data.mapping_start.anchor;
        tag = e.data.mapping_start.tag;
        break;
      default:
        return Invalid("unexpected event");
    }
    n.anchored = anchor != nullptr;
    if (tag) {
      n.tagged = true;
      n.tag = ExplicitTag(reinterpret_cast<const char*>(tag));
    }
    if (open.empty()) r.root_seen = true;
    nodes.push_back(std::move(n));
    nodes.back().end = static_cast<std::uint32_t>(nodes.size());
    if (starts) {
      if (open.empty()) {
        r.root_flow = e.type == YAML_MAPPING_START_EVENT
                          ? e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                          : e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
      }
      open.push_back(
          Open{static_cast<std::uint32_t>(nodes.size() - 1), e.type == YAML_MAPPING_START_EVENT});
    } else if (open.empty()) {
      // A quoted root ends at its closing quote, as a flow collection at its bracket.
      r.root_flow = quoted;
      root_done = true;
    }
  }
  // Stopped early: close what is open; the walk fails inside it.
  r.stopped = true;
  for (const Open& o : open) nodes[o.index].end = static_cast<std::uint32_t>(nodes.size());
  return {};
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

}  // namespace

base::Status ReadYaml(std::string_view bytes, std::vector<Node>& nodes) {
  ParserText in(bytes);
  Reading r;
  auto st = ReadEvents(in, in.text(), nodes, r);
  // The parser refuses a stream of only tab-indented blank lines, which holds no
  // document like any other blank text.
  if (!st && NoContent(bytes)) return Invalid("EOF");
  if (st || r.error_line == 0 || (r.root_seen && !r.root_flow)) return st;
  // The parser looks ahead past a closed flow collection or quoted scalar (it could
  // be a key) and may fail there before it reports that root: when the text before
  // the failure is one whole document of that kind, the failure lies after the first
  // document. A root already seen to be of another kind needs no second reading.
  std::size_t at = Offset(in.text(), r.error_line, r.error_column);
  if (at == std::string_view::npos || at == 0 || at >= in.text().size()) return st;
  std::vector<Node> prefix;
  Reading pr;
  if (ReadEvents(in, in.text().substr(0, at), prefix, pr) && !pr.stopped && pr.root_flow) {
    return OneDocument();
  }
  return st;
}

}  // namespace tovo::recipe::internal
