// The YAML 1.2 reader. The scanner works as a one-pass tokenizer with a queue: a
// token that may begin an implicit key is held until the ":" that makes it one (or
// the line end, or the next entry, that rules it out) is read, and the key and block
// collection tokens are then put in front of it. Every character is looked at a fixed
// number of times, so the work is linear in the text.

#include "tovo/recipe/yaml_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace tovo::recipe::internal {

namespace {

// Flow collections nested deeper than this are refused: the sink stops reading long
// before (the recipe walk fails at 32 levels), and the bound keeps the work per token
// small.
constexpr std::size_t kMaxFlowLevels = 128;
// The parser's bound on nesting of any kind: it recurses once a level.
constexpr std::size_t kMaxNesting = 1000;

enum class TokenType : std::uint8_t {
  StreamStart,
  StreamEnd,
  VersionDirective,
  TagDirective,
  DocumentStart,
  DocumentEnd,
  BlockSequenceStart,
  BlockMappingStart,
  BlockEnd,
  FlowSequenceStart,
  FlowSequenceEnd,
  FlowMappingStart,
  FlowMappingEnd,
  BlockEntry,
  FlowEntry,
  Key,
  Value,
  Alias,
  Anchor,
  Tag,
  Scalar,
  Error,
};

struct Mark {
  std::size_t offset = 0;
  std::uint32_t line = 0;    // 0-based
  std::uint32_t column = 0;  // 0-based, in code points
};

struct Token {
  TokenType type = TokenType::Error;
  Mark start;
  ScalarStyle style = ScalarStyle::Plain;
  std::string value;   // scalar text, tag suffix, tag prefix, or the error text
  std::string handle;  // tag handle ("!", "!!", "!x!"); empty for a verbatim tag
};

bool IsBreak(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) { return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10); }
// Characters of a URI in a tag: letters, digits, "%" escapes and these.
bool IsUriChar(char c) {
  return IsWordChar(c) || c == '%' ||
         std::string_view("#;/?:@&=+$,_.!~*'()[]").find(c) != std::string_view::npos;
}

// Controls other than tab and the line breaks are never part of YAML text; this is
// where the text ends for the scanner (an error if anything is left).
std::size_t FirstForbidden(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return i;
  }
  return s.size();
}

// The length of a character at s[i] that YAML 1.2 allows inside quoted scalars only
// (DEL, the C1 controls but NEL, a byte order mark, U+FFFE and U+FFFF), or 0.
std::size_t QuotedOnlyAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  if (b(0) == 0x7f) return 1;
  if (b(0) == 0xc2 && b(1) >= 0x80 && b(1) <= 0x9f && b(1) != 0x85) return 2;
  if (b(0) == 0xef && b(1) == 0xbb && b(2) == 0xbf) return 3;
  if (b(0) == 0xef && b(1) == 0xbf && (b(2) == 0xbe || b(2) == 0xbf)) return 3;
  return 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text), end_(FirstForbidden(text)) {
    if (s_.starts_with("\xef\xbb\xbf")) pos_ = 3;
    start_ = pos_;
    mark_.offset = pos_;
  }

  const Token& Peek() {
    while (NeedMore()) FetchNext();
    return tokens_.front();
  }
  Token Take() {
    Peek();
    Token t = std::move(tokens_.front());
    tokens_.pop_front();
    // An error stays at the head: every later look sees it.
    if (t.type == TokenType::Error)
      tokens_.push_front(t);
    else
      ++taken_;
    return t;
  }

 private:
  struct SimpleKey {
    bool possible = false;
    bool required = false;
    std::size_t token_number = 0;
    Mark mark;
    bool after_tab = false;  // white space with a tab stands right before it
  };

  // ---- Characters ----

  char C(std::size_t k = 0) const { return pos_ + k < end_ ? s_[pos_ + k] : '\0'; }
  bool AtEnd(std::size_t k = 0) const { return pos_ + k >= end_; }
  bool BlankOrEnd(std::size_t k = 0) const { return AtEnd(k) || IsBlank(C(k)) || IsBreak(C(k)); }
  bool InFlow() const { return !flows_.empty(); }

  std::size_t CharLength() const {
    if (static_cast<unsigned char>(s_[pos_]) < 0x80) return 1;
    std::size_t n = base::utf8::SequenceLength(s_.substr(pos_, 4));
    return n ? n : 1;
  }
  void Advance() {
    pos_ += CharLength();
    ++mark_.column;
    mark_.offset = pos_;
  }
  // Consumes `n` bytes of one-byte characters.
  void AdvanceAscii(std::size_t n) {
    pos_ += n;
    mark_.column += static_cast<std::uint32_t>(n);
    mark_.offset = pos_;
  }
  // The length of the run of one-byte characters at the position that `stop` does
  // not name, up to the end of a line.
  template <class Stop>
  std::size_t AsciiRun(Stop stop) const {
    std::size_t i = pos_;
    while (i < end_) {
      auto b = static_cast<unsigned char>(s_[i]);
      if (b >= 0x80 || b == '\n' || b == '\r' || stop(static_cast<char>(b))) break;
      ++i;
    }
    return i - pos_;
  }
  // Consumes a line break (CR LF, CR or LF).
  void AdvanceBreak() {
    if (C() == '\r' && C(1) == '\n') ++pos_;
    ++pos_;
    ++mark_.line;
    mark_.column = 0;
    mark_.offset = pos_;
  }
  // Appends the character at the position and consumes it.
  void Copy(std::string& out) {
    out.append(s_.substr(pos_, CharLength()));
    Advance();
  }
  void CopyAscii(std::string& out, std::size_t n) {
    out.append(s_.substr(pos_, n));
    AdvanceAscii(n);
  }
  // Whether the rest of the line holds more than white space and a comment. A line
  // found blank is remembered, so that a run of tabs is looked at once.
  bool LineHasContent() {
    if (blank_line_ == mark_.line) return false;
    std::size_t k = 0;
    while (IsBlank(C(k))) ++k;
    if (!AtEnd(k) && !IsBreak(C(k)) && C(k) != '#') return true;
    blank_line_ = mark_.line;
    return false;
  }
  bool DocumentMarker() const {
    if (mark_.column != 0 || pos_ + 3 > end_) return false;
    std::string_view three = s_.substr(pos_, 3);
    return (three == "---" || three == "...") && BlankOrEnd(3);
  }

  // ---- Errors ----

  // Queues the error, at the end or (for a key that is missing its ':') in place of the
  // token numbered `before`, so that nothing from there on reaches the parser.
  void Fail(const Mark& at, std::string_view what, std::size_t before = SIZE_MAX) {
    if (failed_) return;
    failed_ = true;
    Token t;
    t.type = TokenType::Error;
    t.start = at;
    t.value = "line " + std::to_string(at.line + 1) + ", column " + std::to_string(at.column + 1) +
              ": " + std::string(what);
    if (before == SIZE_MAX) {
      tokens_.push_back(std::move(t));
    } else {
      tokens_.insert(tokens_.begin() + static_cast<long>(before - taken_), std::move(t));
    }
  }
  void Fail(std::string_view what) { Fail(mark_, what); }
  void Misplaced() { Fail("control characters are allowed only inside quoted scalars"); }

  // ---- The queue ----

  bool NeedMore() {
    if (failed_) return false;
    if (tokens_.empty()) return true;
    if (stream_ended_) return false;
    if (possible_keys_ == 0) return false;
    for (const SimpleKey& k : simple_keys_) {
      if (k.possible) return k.token_number == taken_;
    }
    return false;
  }

  Token Make(TokenType type, const Mark& at) {
    Token t;
    t.type = type;
    t.start = at;
    return t;
  }
  void Push(TokenType type, const Mark& at) { tokens_.push_back(Make(type, at)); }

  // ---- Implicit keys ----

  // A key that must lie on one line: in block context and in flow sequences (single
  // pairs); a flow mapping's keys may span lines.
  bool LineBound(std::size_t level) const { return level == 0 || flows_[level - 1] == '['; }

  void SaveSimpleKey() {
    if (!simple_key_allowed_) return;
    bool required = !InFlow() && indent_ == static_cast<long>(mark_.column);
    RemoveSimpleKey();
    SimpleKey& k = simple_keys_.back();
    k.possible = true;
    k.required = required;
    k.token_number = taken_ + tokens_.size();
    k.mark = mark_;
    k.after_tab = tab_before_;
    ++possible_keys_;
  }
  void RemoveSimpleKey() {
    SimpleKey& k = simple_keys_.back();
    if (!k.possible) return;
    if (k.required) Fail(k.mark, "could not find expected ':'", k.token_number);
    k.possible = false;
    --possible_keys_;
  }
  // Keys that cannot be keys any more now that the line has changed.
  // An implicit key that must lie on one line is also at most this long.
  static constexpr std::size_t kMaxImplicitKey = 1024;

  bool TooFar(const SimpleKey& k) const { return mark_.offset - k.mark.offset > kMaxImplicitKey; }

  void StaleSimpleKeys() {
    if (possible_keys_ == 0) return;
    // The lowest possible key holds the queue back: past the length limit it is no key.
    for (std::size_t level = 0; level < simple_keys_.size(); ++level) {
      SimpleKey& k = simple_keys_[level];
      if (!k.possible) continue;
      if (LineBound(level) && TooFar(k)) {
        if (k.required) {
          Fail(k.mark, "could not find expected ':'", k.token_number);
          return;
        }
        k.possible = false;
        --possible_keys_;
      }
      break;
    }
    if (possible_keys_ == 0 || mark_.line == stale_line_) return;
    stale_line_ = mark_.line;
    for (std::size_t level = 0; level < simple_keys_.size(); ++level) {
      SimpleKey& k = simple_keys_[level];
      if (!k.possible || !LineBound(level) || k.mark.line == mark_.line) continue;
      if (k.required) {
        Fail(k.mark, "could not find expected ':'", k.token_number);
        return;
      }
      k.possible = false;
      --possible_keys_;
    }
  }

  // ---- Block indentation ----

  // Opens a block collection at `column`, with its start token at `number` (a token
  // number) or at the end of the queue.
  void RollIndent(long column, TokenType type, const Mark& at, bool after_tab,
                  std::size_t number = SIZE_MAX) {
    if (InFlow() || indent_ >= column) return;
    if (after_tab) {
      // Block indentation is never made of tabs, nor begins after one.
      Fail(at, "found a tab character that violates indentation");
      return;
    }
    indents_.push_back(indent_);
    indent_ = column;
    if (number == SIZE_MAX) {
      Push(type, at);
    } else {
      tokens_.insert(tokens_.begin() + static_cast<long>(number - taken_), Make(type, at));
    }
  }
  void UnrollIndent(long column) {
    if (InFlow()) return;
    while (indent_ > column) {
      Push(TokenType::BlockEnd, mark_);
      indent_ = indents_.back();
      indents_.pop_back();
    }
  }

  // ---- Between tokens ----

  void ScanToNextToken() {
    tab_before_ = false;
    long tab_column = -1;  // where a tab first stands in the indentation of a line
    for (;;) {
      while (IsBlank(C())) {
        if (C() == '\t') {
          tab_before_ = true;
          if (line_start_ && tab_column < 0) tab_column = static_cast<long>(mark_.column);
        }
        Advance();
      }
      if (C() == '#') {
        // A comment is set off from what precedes it by white space.
        if (pos_ > start_ && !IsBlank(s_[pos_ - 1]) && !IsBreak(s_[pos_ - 1])) {
          Fail("a comment must be separated from the content before it by white space");
          return;
        }
        while (!AtEnd() && !IsBreak(C())) {
          if (std::size_t n = AsciiRun([](char c) { return c == 0x7f; })) {
            AdvanceAscii(n);
            continue;
          }
          if (QuotedOnlyAt(s_, pos_)) {
            Misplaced();
            return;
          }
          Advance();
        }
      }
      if (!IsBreak(C())) break;
      AdvanceBreak();
      tab_before_ = false;
      tab_column = -1;
      line_start_ = true;
      if (!InFlow()) simple_key_allowed_ = true;
    }
    if (AtEnd()) return;
    // A line's indentation is spaces: a tab may follow them, as separation, only past
    // the indentation that the enclosing block collection asks for.
    if (line_start_ && tab_column >= 0 && tab_column <= indent_) {
      Fail("found a tab character that violates indentation");
      return;
    }
    // Lines inside a flow collection are indented more than the block around it.
    if (InFlow() && line_start_ && static_cast<long>(mark_.column) <= indent_) {
      Fail("wrong indentation inside a flow collection");
    }
  }

  // ---- One token ----

  void FetchNext() {
    if (!stream_started_) {
      stream_started_ = true;
      simple_keys_.emplace_back();
      simple_key_allowed_ = true;
      line_start_ = true;
      Push(TokenType::StreamStart, mark_);
      return;
    }
    if (stream_ended_) {
      Push(TokenType::StreamEnd, mark_);
      return;
    }
    ScanToNextToken();
    if (failed_) return;
    StaleSimpleKeys();
    if (failed_) return;
    UnrollIndent(static_cast<long>(mark_.column));
    const bool adjacent = adjacent_value_;
    adjacent_value_ = false;
    const bool line_start = line_start_;
    line_start_ = false;
    if (AtEnd()) {
      if (end_ < s_.size()) {
        Fail("found a control character that is not allowed");
        return;
      }
      FetchStreamEnd();
      return;
    }
    const char c = C();
    if (mark_.column == 0 && c == '%' && line_start) return FetchDirective();
    if (DocumentMarker()) {
      return FetchDocumentIndicator(C() == '-' ? TokenType::DocumentStart : TokenType::DocumentEnd);
    }
    switch (c) {
      case '[':
        return FetchFlowStart(TokenType::FlowSequenceStart, '[');
      case '{':
        return FetchFlowStart(TokenType::FlowMappingStart, '{');
      case ']':
        return FetchFlowEnd(TokenType::FlowSequenceEnd, '[');
      case '}':
        return FetchFlowEnd(TokenType::FlowMappingEnd, '{');
      case ',':
        return FetchFlowEntry();
      default:
        break;
    }
    if (c == '-' && BlankOrEnd(1)) return FetchBlockEntry();
    if (c == '?' && (BlankOrEnd(1) || (InFlow() && IsFlowIndicator(C(1))))) return FetchKey();
    if (c == ':' && (BlankOrEnd(1) || (InFlow() && (IsFlowIndicator(C(1)) || adjacent)))) {
      return FetchValue();
    }
    if (c == '*') return FetchAnchor(TokenType::Alias);
    if (c == '&') return FetchAnchor(TokenType::Anchor);
    if (c == '!') return FetchTag();
    if ((c == '|' || c == '>') && !InFlow()) return FetchBlockScalar(c == '|');
    if (c == '\'' || c == '"') return FetchFlowScalar(c == '\'');
    if (CanStartPlain()) return FetchPlainScalar();
    Fail("found character that cannot start any token");
  }

  bool CanStartPlain() const {
    const char c = C();
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) == std::string_view::npos) {
      return !QuotedOnlyAt(s_, pos_);
    }
    // "-", "?" and ":" begin a plain scalar when a safe character follows.
    if (c != '-' && c != '?' && c != ':') return false;
    if (BlankOrEnd(1)) return false;
    return !(InFlow() && IsFlowIndicator(C(1)));
  }

  void FetchStreamEnd() {
    if (mark_.column != 0) {
      mark_.column = 0;
      ++mark_.line;
    }
    UnrollIndent(-1);
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = false;
    stream_ended_ = true;
    Push(TokenType::StreamEnd, mark_);
  }

  void FetchDirective() {
    UnrollIndent(-1);
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = false;
    ScanDirective();
  }

  void FetchDocumentIndicator(TokenType type) {
    UnrollIndent(-1);
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = false;
    Mark at = mark_;
    Advance();
    Advance();
    Advance();
    if (type == TokenType::DocumentEnd) {
      // Only a comment may follow "..." on its line.
      while (IsBlank(C())) Advance();
      if (!AtEnd() && !IsBreak(C()) && C() != '#') {
        Fail("found content after a document end marker");
        return;
      }
    }
    Push(type, at);
  }

  void FetchFlowStart(TokenType type, char bracket) {
    SaveSimpleKey();
    if (flows_.size() >= kMaxFlowLevels) {
      Fail("flow collections nested too deeply");
      return;
    }
    flows_.push_back(bracket);
    simple_keys_.emplace_back();
    simple_key_allowed_ = true;
    Mark at = mark_;
    Advance();
    Push(type, at);
  }

  void FetchFlowEnd(TokenType type, char bracket) {
    if (flows_.empty() || flows_.back() != bracket) {
      Fail(flows_.empty() ? "found a flow collection end outside any flow collection"
                          : "found a flow collection end that does not match its start");
      return;
    }
    RemoveSimpleKey();
    if (failed_) return;
    if (simple_keys_.back().possible) --possible_keys_;
    simple_keys_.pop_back();
    flows_.pop_back();
    simple_key_allowed_ = false;
    Mark at = mark_;
    Advance();
    Push(type, at);
    // What follows a flow collection inside another may be its value, right after it.
    adjacent_value_ = InFlow();
  }

  void FetchFlowEntry() {
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = true;
    Mark at = mark_;
    Advance();
    Push(TokenType::FlowEntry, at);
  }

  void FetchBlockEntry() {
    if (InFlow()) {
      Fail("block sequence entries are not allowed in a flow collection");
      return;
    }
    if (!simple_key_allowed_) {
      Fail("block sequence entries are not allowed in this context");
      return;
    }
    RollIndent(static_cast<long>(mark_.column), TokenType::BlockSequenceStart, mark_, tab_before_);
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = true;
    Mark at = mark_;
    Advance();
    Push(TokenType::BlockEntry, at);
  }

  void FetchKey() {
    if (!InFlow()) {
      if (!simple_key_allowed_) {
        Fail("mapping keys are not allowed in this context");
        return;
      }
      RollIndent(static_cast<long>(mark_.column), TokenType::BlockMappingStart, mark_, tab_before_);
    }
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = !InFlow();
    Mark at = mark_;
    Advance();
    Push(TokenType::Key, at);
  }

  void FetchValue() {
    SimpleKey& k = simple_keys_.back();
    if (k.possible && LineBound(simple_keys_.size() - 1) && TooFar(k)) {
      RemoveSimpleKey();
      if (failed_) return;
    }
    if (k.possible) {
      tokens_.insert(tokens_.begin() + static_cast<long>(k.token_number - taken_),
                     Make(TokenType::Key, k.mark));
      RollIndent(static_cast<long>(k.mark.column), TokenType::BlockMappingStart, k.mark,
                 k.after_tab, k.token_number);
      k.possible = false;
      --possible_keys_;
      simple_key_allowed_ = false;
    } else {
      if (!InFlow()) {
        if (!simple_key_allowed_) {
          Fail("mapping values are not allowed in this context");
          return;
        }
        RollIndent(static_cast<long>(mark_.column), TokenType::BlockMappingStart, mark_,
                   tab_before_);
      }
      simple_key_allowed_ = !InFlow();
    }
    Mark at = mark_;
    Advance();
    Push(TokenType::Value, at);
  }

  void FetchAnchor(TokenType type) {
    SaveSimpleKey();
    simple_key_allowed_ = false;
    Token t = Make(type, mark_);
    Advance();
    while (!BlankOrEnd() && !IsFlowIndicator(C())) {
      if (QuotedOnlyAt(s_, pos_)) return Misplaced();
      Copy(t.value);
    }
    if (t.value.empty()) {
      Fail(t.start, type == TokenType::Alias ? "found an alias without a name"
                                             : "found an anchor without a name");
      return;
    }
    tokens_.push_back(std::move(t));
  }

  // Appends a "%" escaped byte or one URI character.
  bool ScanUriChar(std::string& out) {
    if (C() != '%') {
      out.push_back(C());
      Advance();
      return true;
    }
    if (!IsHexDigit(C(1)) || !IsHexDigit(C(2))) {
      Fail("found an invalid escape in a tag");
      return false;
    }
    out.push_back(static_cast<char>(HexValue(C(1)) * 16 + HexValue(C(2))));
    Advance();
    Advance();
    Advance();
    return true;
  }

  // A tag character: a URI character but "!" and the flow indicators.
  bool TagChar() const { return IsUriChar(C()) && C() != '!' && !IsFlowIndicator(C()); }

  void FetchTag() {
    SaveSimpleKey();
    simple_key_allowed_ = false;
    Token t = Make(TokenType::Tag, mark_);
    if (C(1) == '<') {
      Advance();
      Advance();
      while (IsUriChar(C()) && C() != '>') {
        if (!ScanUriChar(t.value)) return;
      }
      if (C() != '>' || t.value.empty()) {
        Fail(t.start, "did not find the expected '>' of a verbatim tag");
        return;
      }
      Advance();
    } else {
      // "!", "!!" or "!name!" and the suffix; a lone "!" is the whole handle.
      std::size_t k = 1;
      while (IsWordChar(C(k))) ++k;
      if (C(k) == '!') {
        for (std::size_t i = 0; i <= k; ++i) {
          t.handle.push_back(C());
          Advance();
        }
      } else {
        t.handle = "!";
        Advance();
      }
      while (TagChar()) {
        if (!ScanUriChar(t.value)) return;
      }
      if (t.handle.size() > 1 && t.handle != "!!" && t.value.empty()) {
        Fail(t.start, "found a tag handle without a suffix");
        return;
      }
    }
    if (!BlankOrEnd() && !(InFlow() && IsFlowIndicator(C()))) {
      Fail("did not find expected white space after a tag");
      return;
    }
    tokens_.push_back(std::move(t));
  }

  // ---- Directives ----

  void SkipToLineEnd(std::string_view what) {
    while (IsBlank(C())) Advance();
    if (C() == '#') {
      while (!AtEnd() && !IsBreak(C())) Advance();
    }
    if (!AtEnd() && !IsBreak(C())) Fail(what);
  }

  void ScanDirective() {
    Mark at = mark_;
    Advance();
    std::string name;
    while (!BlankOrEnd()) Copy(name);
    if (name == "YAML") {
      while (IsBlank(C())) Advance();
      Token t = Make(TokenType::VersionDirective, at);
      while (!BlankOrEnd()) Copy(t.value);
      std::size_t dot = t.value.find('.');
      bool digits = dot != std::string::npos && dot > 0 && dot + 1 < t.value.size();
      for (std::size_t i = 0; digits && i < t.value.size(); ++i) {
        digits = i == dot || (t.value[i] >= '0' && t.value[i] <= '9');
      }
      if (!digits) return Fail(at, "found an invalid %YAML directive");
      SkipToLineEnd("did not find expected comment or line break after a directive");
      if (!failed_) tokens_.push_back(std::move(t));
      return;
    }
    if (name == "TAG") {
      Token t = Make(TokenType::TagDirective, at);
      while (IsBlank(C())) Advance();
      if (C() != '!') return Fail("did not find expected tag handle in a %TAG directive");
      t.handle.push_back('!');
      Advance();
      while (IsWordChar(C())) Copy(t.handle);
      if (t.handle.size() > 1 || C() == '!') {
        if (C() != '!') return Fail("did not find expected '!' closing a tag handle");
        t.handle.push_back('!');
        Advance();
      }
      if (!IsBlank(C())) return Fail("did not find expected white space in a %TAG directive");
      while (IsBlank(C())) Advance();
      while (!BlankOrEnd() && IsUriChar(C())) {
        if (!ScanUriChar(t.value)) return;
      }
      if (t.value.empty() || !BlankOrEnd()) return Fail("found an invalid tag prefix");
      SkipToLineEnd("did not find expected comment or line break after a directive");
      if (!failed_) tokens_.push_back(std::move(t));
      return;
    }
    // A reserved directive: ignored, up to the end of its line.
    while (!AtEnd() && !IsBreak(C())) {
      if (IsBlank(C()) && C(1) == '#') break;
      if (QuotedOnlyAt(s_, pos_)) return Misplaced();
      Advance();
    }
    SkipToLineEnd("did not find expected comment or line break after a directive");
  }

  // ---- Scalars ----

  void FetchBlockScalar(bool literal) {
    RemoveSimpleKey();
    if (failed_) return;
    simple_key_allowed_ = true;
    Token t = Make(TokenType::Scalar, mark_);
    t.style = literal ? ScalarStyle::Literal : ScalarStyle::Folded;
    Advance();
    int chomping = 0;  // -1 strip, 0 clip, +1 keep
    long increment = 0;
    for (int i = 0; i < 2; ++i) {
      if ((C() == '+' || C() == '-') && chomping == 0) {
        chomping = C() == '+' ? 1 : -1;
        Advance();
      } else if (C() >= '0' && C() <= '9' && increment == 0) {
        if (C() == '0') return Fail("found an indentation indicator equal to 0");
        increment = C() - '0';
        Advance();
      }
    }
    if (!BlankOrEnd() && C() != '#') return Fail("did not find expected comment or line break");
    while (IsBlank(C())) Advance();
    if (C() == '#') {
      if (!IsBlank(s_[pos_ - 1])) {
        return Fail("a comment must be separated from the content before it by white space");
      }
      while (!AtEnd() && !IsBreak(C())) {
        if (QuotedOnlyAt(s_, pos_)) return Misplaced();
        Advance();
      }
    }
    if (!AtEnd() && !IsBreak(C())) return Fail("did not find expected comment or line break");
    const bool header_ended_line = !AtEnd();
    if (header_ended_line) AdvanceBreak();

    // The indentation of the content: given by the indicator, or that of the first
    // line with content (empty lines before it may not hold more spaces than it).
    const bool known = increment != 0;
    long indent = known ? std::max<long>(indent_, -1) + increment : 0;
    std::string breaks;
    long widest = header_ended_line ? ScanBlockBreaks(known, indent, breaks) : 0;
    if (failed_) return;
    if (!known) {
      indent = std::max<long>(static_cast<long>(mark_.column), indent_ + 1);
      if (!AtEnd() && !IsBreak(C()) && widest > indent) {
        return Fail("found leading empty lines with more spaces than the first content line");
      }
    }
    std::string text, leading_break;
    bool leading_blank = false;
    while (static_cast<long>(mark_.column) == indent && !AtEnd() && !DocumentMarker()) {
      const bool trailing_blank = IsBlank(C());
      // Folding: a line break between two lines that do not begin with white space
      // reads as a space, unless empty lines follow it.
      if (!literal && leading_break == "\n" && !leading_blank && !trailing_blank) {
        if (breaks.empty()) text.push_back(' ');
      } else {
        text += leading_break;
      }
      leading_break.clear();
      text += breaks;
      breaks.clear();
      leading_blank = trailing_blank;
      bool blank_line = true;
      while (!AtEnd() && !IsBreak(C())) {
        if (!IsBlank(C())) blank_line = false;
        if (std::size_t n = AsciiRun([](char c) { return c == 0x7f; })) {
          CopyAscii(text, n);
          continue;
        }
        if (QuotedOnlyAt(s_, pos_)) return Misplaced();
        Copy(text);
      }
      if (AtEnd()) {
        // The end of the text ends a last line of white space as a line break would,
        // and a last line of text as the text.
        if (blank_line) leading_break = "\n";
        break;
      }
      leading_break = "\n";
      AdvanceBreak();
      ScanBlockBreaks(true, indent, breaks);
      if (failed_) return;
    }
    if (chomping != -1) text += leading_break;
    if (chomping == 1) text += breaks;
    t.value = std::move(text);
    tokens_.push_back(std::move(t));
    line_start_ = true;
  }

  // Reads empty lines of a block scalar into `breaks` and the indentation of the line
  // after them: up to `indent` spaces when it is known, else all. Returns the most
  // spaces read on one line.
  long ScanBlockBreaks(bool known, long indent, std::string& breaks) {
    long widest = 0;
    for (;;) {
      while ((!known || static_cast<long>(mark_.column) < indent) && C() == ' ') Advance();
      // A tab within the indentation; past the least indentation the content may have,
      // it begins a line of content.
      const long least = known ? indent : indent_ + 1;
      if (C() == '\t' && static_cast<long>(mark_.column) < least) {
        Fail("found a tab character where an indentation space is expected");
        return widest;
      }
      widest = std::max<long>(widest, static_cast<long>(mark_.column));
      if (AtEnd() && mark_.column > 0 && end_ == s_.size()) {
        // A last line of spaces at the end of the text is an empty line.
        breaks.push_back('\n');
        return widest;
      }
      if (!IsBreak(C())) return widest;
      AdvanceBreak();
      breaks.push_back('\n');
    }
  }

  void FetchFlowScalar(bool single) {
    SaveSimpleKey();
    simple_key_allowed_ = false;
    Token t = Make(TokenType::Scalar, mark_);
    t.style = single ? ScalarStyle::SingleQuoted : ScalarStyle::DoubleQuoted;
    const char quote = single ? '\'' : '"';
    Advance();
    std::string& out = t.value;
    std::string whitespace, trailing_breaks;
    bool leading_blanks = false;
    for (;;) {
      if (DocumentMarker()) return Fail("found a document marker inside a quoted scalar");
      if (AtEnd()) return Fail(t.start, "found unexpected end of stream inside a quoted scalar");
      // Text of one line.
      bool closed = false;
      while (!AtEnd() && !IsBlank(C()) && !IsBreak(C())) {
        if (leading_blanks) {
          if (static_cast<long>(mark_.column) <= indent_) {
            return Fail("wrong indentation of a quoted scalar's line");
          }
          out += trailing_breaks.empty() ? std::string(" ") : trailing_breaks;
          trailing_breaks.clear();
          leading_blanks = false;
        } else {
          out += whitespace;
        }
        whitespace.clear();
        if (single && C() == '\'' && C(1) == '\'') {
          out.push_back('\'');
          Advance();
          Advance();
        } else if (C() == quote) {
          closed = true;
          break;
        } else if (!single && C() == '\\' && IsBreak(C(1))) {
          // An escaped line break joins the lines, keeping the white space before it.
          Advance();
          AdvanceBreak();
          while (IsBlank(C())) Advance();
          while (IsBreak(C())) {
            AdvanceBreak();
            out.push_back('\n');
            while (IsBlank(C())) Advance();
          }
          continue;
        } else if (!single && C() == '\\') {
          if (!ScanEscape(out)) return;
        } else if (std::size_t n = AsciiRun([quote](char c) {
                     return c == quote || c == '\\' || c == ' ' || c == '\t';
                   })) {
          CopyAscii(out, n);
        } else {
          Copy(out);
        }
      }
      if (closed) break;
      // White space and line breaks.
      while (IsBlank(C()) || IsBreak(C())) {
        if (IsBlank(C())) {
          if (leading_blanks && C() == '\t' && static_cast<long>(mark_.column) <= indent_ &&
              LineHasContent()) {
            return Fail("found a tab character that violates indentation");
          }
          if (!leading_blanks) whitespace.push_back(C());
          Advance();
        } else {
          if (!leading_blanks) {
            whitespace.clear();
            leading_blanks = true;
          } else {
            trailing_breaks.push_back('\n');
          }
          AdvanceBreak();
        }
      }
    }
    Advance();  // the closing quote
    tokens_.push_back(std::move(t));
    adjacent_value_ = InFlow();
  }

  bool ScanEscape(std::string& out) {
    Mark at = mark_;
    Advance();
    char e = C();
    std::size_t digits = 0;
    switch (e) {
      case '0':
        out.push_back('\0');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 't':
      case '\t':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'e':
        out.push_back('\x1b');
        break;
      case ' ':
        out.push_back(' ');
        break;
      case '"':
        out.push_back('"');
        break;
      case '/':
        out.push_back('/');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'N':
        base::utf8::Append(out, 0x85);
        break;
      case '_':
        base::utf8::Append(out, 0xa0);
        break;
      case 'L':
        base::utf8::Append(out, 0x2028);
        break;
      case 'P':
        base::utf8::Append(out, 0x2029);
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        Fail(at, "found an unknown escape character in a double-quoted scalar");
        return false;
    }
    Advance();
    if (digits == 0) return true;
    auto hex = [&](std::size_t n, char32_t& value) {
      value = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!IsHexDigit(C(i))) return false;
        value = value * 16 + static_cast<char32_t>(HexValue(C(i)));
      }
      for (std::size_t i = 0; i < n; ++i) Advance();
      return true;
    };
    char32_t code = 0;
    if (!hex(digits, code)) {
      Fail(at, "did not find expected hexadecimal digits of an escape");
      return false;
    }
    // A UTF-16 surrogate pair, written as two "\u" escapes, names one character.
    if (digits == 4 && code >= 0xd800 && code <= 0xdbff && C() == '\\' && C(1) == 'u') {
      char32_t low = 0;
      std::size_t saved = pos_;
      Mark saved_mark = mark_;
      Advance();
      Advance();
      if (hex(4, low) && low >= 0xdc00 && low <= 0xdfff) {
        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
      } else {
        pos_ = saved;
        mark_ = saved_mark;
      }
    }
    if ((code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
      Fail(at, "found an invalid Unicode character escape code");
      return false;
    }
    base::utf8::Append(out, code);
    return true;
  }

  void FetchPlainScalar() {
    SaveSimpleKey();
    simple_key_allowed_ = false;
    Token t = Make(TokenType::Scalar, mark_);
    std::string& out = t.value;
    std::string whitespace, trailing_breaks;
    bool leading_blanks = false;
    const long indent = indent_ + 1;
    for (;;) {
      if (DocumentMarker()) break;
      if (C() == '#') break;
      while (!BlankOrEnd()) {
        if (C() == ':' && (BlankOrEnd(1) || (InFlow() && IsFlowIndicator(C(1))))) break;
        if (InFlow() && IsFlowIndicator(C())) break;
        if (QuotedOnlyAt(s_, pos_)) return Misplaced();
        if (leading_blanks) {
          out += trailing_breaks.empty() ? std::string(" ") : trailing_breaks;
          trailing_breaks.clear();
          leading_blanks = false;
        } else {
          out += whitespace;
        }
        whitespace.clear();
        const bool flow = InFlow();
        if (std::size_t n = AsciiRun([flow](char c) {
              return c == ' ' || c == '\t' || c == ':' || c == 0x7f || (flow && IsFlowIndicator(c));
            })) {
          CopyAscii(out, n);
          continue;
        }
        Copy(out);
      }
      if (!(IsBlank(C()) || IsBreak(C()))) break;
      while (IsBlank(C()) || IsBreak(C())) {
        if (IsBlank(C())) {
          if (leading_blanks && static_cast<long>(mark_.column) < indent && C() == '\t') {
            // A tab in the indentation of a continuation line; the line may still be
            // blank, which is allowed.
            if (LineHasContent()) return Fail("found a tab character that violates indentation");
          }
          if (!leading_blanks) whitespace.push_back(C());
          Advance();
        } else {
          if (!leading_blanks) {
            whitespace.clear();
            leading_blanks = true;
          } else {
            trailing_breaks.push_back('\n');
          }
          AdvanceBreak();
        }
      }
      if (leading_blanks) {
        line_start_ = true;
        if (!InFlow() && static_cast<long>(mark_.column) < indent) break;
        if (InFlow() && static_cast<long>(mark_.column) <= indent_ && !AtEnd()) break;
      }
    }
    if (leading_blanks) simple_key_allowed_ = true;
    tokens_.push_back(std::move(t));
  }

  std::string_view s_;
  std::size_t end_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  Mark mark_;
  std::deque<Token> tokens_;
  std::size_t taken_ = 0;
  bool stream_started_ = false, stream_ended_ = false, failed_ = false;
  long indent_ = -1;
  std::vector<long> indents_;
  bool simple_key_allowed_ = false;
  bool line_start_ = false;
  bool tab_before_ = false;  // the white space before the current token holds a tab
  bool adjacent_value_ = false;
  std::vector<SimpleKey> simple_keys_;
  std::size_t possible_keys_ = 0;
  std::uint32_t stale_line_ = 0;
  std::uint32_t blank_line_ = UINT32_MAX;
  std::vector<char> flows_;
};

// ---- The parser ----

// The outcome of one part of the parse: go on, stop (the sink said so), or fail.
enum class Flow { Go, Stop, Fail };

class Parser {
 public:
  Parser(std::string_view text, YamlEventSink& sink) : scanner_(text), sink_(sink) {}

  base::Status Run() {
    Flow f = Stream();
    if (f == Flow::Fail) return base::Fail(error_);
    return {};
  }

 private:
  using T = TokenType;

  const Token& Peek() { return scanner_.Peek(); }
  bool Is(TokenType type) { return Peek().type == type; }

  Flow Fail(const Token& at, std::string_view what) {
    if (at.type == T::Error) {
      error_ = at.value;
    } else {
      error_ = "line " + std::to_string(at.start.line + 1) + ", column " +
               std::to_string(at.start.column + 1) + ": " + std::string(what);
    }
    return Flow::Fail;
  }
  Flow Fail(std::string_view what) { return Fail(Peek(), what); }
  static Flow Go(bool go) { return go ? Flow::Go : Flow::Stop; }

  Flow Stream() {
    scanner_.Take();  // stream start
    for (;;) {
      while (Is(T::DocumentEnd)) scanner_.Take();
      if (Is(T::StreamEnd)) return Flow::Go;
      if (Is(T::Error)) return Fail(Peek(), "");
      Flow f = Document();
      if (f != Flow::Go) return f;
    }
  }

  Flow Document() {
    handles_.clear();
    bool version = false, directives = false;
    while (Is(T::VersionDirective) || Is(T::TagDirective)) {
      Token d = scanner_.Take();
      directives = true;
      if (d.type == T::VersionDirective) {
        if (version) return Fail(d, "found a second %YAML directive");
        version = true;
        if (!d.value.starts_with("1.")) return Fail(d, "found an incompatible YAML version");
      } else {
        if (handles_.contains(d.handle)) return Fail(d, "found a duplicate %TAG directive");
        handles_[d.handle] = d.value;
      }
    }
    if (Is(T::Error)) return Fail(Peek(), "");
    bool explicit_start = Is(T::DocumentStart);
    if (directives && !explicit_start) return Fail("did not find expected <document start>");
    if (explicit_start) scanner_.Take();
    if (!sink_.DocumentStart()) return Flow::Stop;
    Flow f;
    if (explicit_start && (Is(T::DocumentStart) || Is(T::DocumentEnd) || Is(T::StreamEnd) ||
                           Is(T::VersionDirective) || Is(T::TagDirective))) {
      f = Go(sink_.Scalar(NodeProperties{}, ScalarStyle::Plain, ""));
    } else {
      f = Node(true, false);
    }
    if (f != Flow::Go) return f;
    // The document ends at "...", at the next "---" or at the end of the stream.
    if (!(Is(T::DocumentEnd) || Is(T::DocumentStart) || Is(T::StreamEnd))) {
      return Fail("did not find expected <document start>");
    }
    bool ended = Is(T::DocumentEnd);
    if (ended) scanner_.Take();
    if (!sink_.DocumentEnd()) return Flow::Stop;
    // Directives may follow only after an explicit end.
    if (!ended && (Is(T::VersionDirective) || Is(T::TagDirective))) {
      return Fail("found a directive without a preceding document end");
    }
    return Flow::Go;
  }

  // The tag a token names, resolved through the document's %TAG handles.
  bool ResolveTag(const Token& t, std::string& tag) {
    if (t.handle.empty()) {
      tag = t.value;
      return true;
    }
    if (auto it = handles_.find(t.handle); it != handles_.end()) {
      tag = it->second + t.value;
      return true;
    }
    if (t.handle == "!") {
      tag = "!" + t.value;
      return true;
    }
    if (t.handle == "!!") {
      tag = "tag:yaml.org,2002:" + t.value;
      return true;
    }
    return false;
  }

  Flow Empty(const NodeProperties& p = NodeProperties{}) {
    return Go(sink_.Scalar(p, ScalarStyle::Plain, ""));
  }

  // One node; `block` where block collections may start, `indentless` where a block
  // sequence may sit at the indentation of the mapping key that holds it.
  Flow Node(bool block, bool indentless) {
    if (depth_ >= kMaxNesting) return Fail("collections nested too deeply");
    ++depth_;
    Flow f = Content(block, indentless);
    --depth_;
    return f;
  }

  Flow Content(bool block, bool indentless) {
    NodeProperties p;
    bool anchor = false, tag = false;
    while (Is(T::Anchor) || Is(T::Tag)) {
      Token t = scanner_.Take();
      if (t.type == T::Anchor) {
        if (anchor) return Fail(t, "found a second anchor on one node");
        anchor = true;
        p.anchored = true;
      } else {
        if (tag) return Fail(t, "found a second tag on one node");
        tag = true;
        p.tagged = true;
        if (!ResolveTag(t, p.tag)) return Fail(t, "found an undefined tag handle");
      }
    }
    const Token& t = Peek();
    switch (t.type) {
      case T::Alias:
        if (anchor || tag) return Fail(t, "found properties on an alias");
        scanner_.Take();
        return Go(sink_.Alias());
      case T::Scalar: {
        Token s = scanner_.Take();
        return Go(sink_.Scalar(p, s.style, std::move(s.value)));
      }
      case T::FlowSequenceStart:
        return FlowCollection(p, false);
      case T::FlowMappingStart:
        return FlowCollection(p, true);
      case T::BlockSequenceStart:
        if (block) return BlockSequence(p);
        break;
      case T::BlockMappingStart:
        if (block) return BlockMapping(p);
        break;
      case T::BlockEntry:
        if (indentless) return IndentlessSequence(p);
        break;
      case T::Error:
        return Fail(t, "");
      default:
        break;
    }
    if (anchor || tag) return Empty(p);
    return Fail(t, "did not find expected node content");
  }

  Flow BlockSequence(const NodeProperties& p) {
    scanner_.Take();
    if (!sink_.CollectionStart(p, false, false)) return Flow::Stop;
    for (;;) {
      if (Is(T::BlockEntry)) {
        scanner_.Take();
        Flow f = Is(T::BlockEntry) || Is(T::BlockEnd) ? Empty() : Node(true, false);
        if (f != Flow::Go) return f;
        continue;
      }
      if (Is(T::BlockEnd)) {
        scanner_.Take();
        return Go(sink_.CollectionEnd());
      }
      return Fail("did not find expected '-' indicator");
    }
  }

  Flow IndentlessSequence(const NodeProperties& p) {
    if (!sink_.CollectionStart(p, false, false)) return Flow::Stop;
    while (Is(T::BlockEntry)) {
      scanner_.Take();
      Flow f = Is(T::BlockEntry) || Is(T::Key) || Is(T::Value) || Is(T::BlockEnd)
                   ? Empty()
                   : Node(true, false);
      if (f != Flow::Go) return f;
    }
    if (Is(T::Error)) return Fail(Peek(), "");
    return Go(sink_.CollectionEnd());
  }

  Flow BlockMapping(const NodeProperties& p) {
    scanner_.Take();
    if (!sink_.CollectionStart(p, true, false)) return Flow::Stop;
    for (;;) {
      if (Is(T::Key)) {
        scanner_.Take();
        Flow f = Is(T::Key) || Is(T::Value) || Is(T::BlockEnd) ? Empty() : Node(true, true);
        if (f != Flow::Go) return f;
        f = BlockValue();
        if (f != Flow::Go) return f;
        continue;
      }
      if (Is(T::Value)) {
        Flow f = Empty();
        if (f != Flow::Go) return f;
        f = BlockValue();
        if (f != Flow::Go) return f;
        continue;
      }
      if (Is(T::BlockEnd)) {
        scanner_.Take();
        return Go(sink_.CollectionEnd());
      }
      return Fail("did not find expected key");
    }
  }

  Flow BlockValue() {
    if (!Is(T::Value)) return Empty();
    scanner_.Take();
    if (Is(T::Key) || Is(T::Value) || Is(T::BlockEnd)) return Empty();
    return Node(true, true);
  }

  // A flow sequence or mapping, at its start token.
  Flow FlowCollection(const NodeProperties& p, bool mapping) {
    const TokenType end = mapping ? T::FlowMappingEnd : T::FlowSequenceEnd;
    scanner_.Take();
    if (!sink_.CollectionStart(p, mapping, true)) return Flow::Stop;
    for (bool first = true;; first = false) {
      if (Is(end)) break;
      if (!first) {
        if (!Is(T::FlowEntry)) {
          return Fail(mapping ? "did not find expected ',' or '}'"
                              : "did not find expected ',' or ']'");
        }
        scanner_.Take();
        if (Is(end)) break;
      }
      Flow f = mapping ? MappingEntry(end) : SequenceEntry(end);
      if (f != Flow::Go) return f;
    }
    scanner_.Take();
    return Go(sink_.CollectionEnd());
  }

  Flow SequenceEntry(TokenType end) {
    if (!Is(T::Key) && !Is(T::Value)) return FlowNode();
    // A single pair: a mapping of one entry.
    if (!sink_.CollectionStart(NodeProperties{}, true, true)) return Flow::Stop;
    Flow f = FlowPair(end);
    return f == Flow::Go ? Go(sink_.CollectionEnd()) : f;
  }

  Flow MappingEntry(TokenType end) {
    if (Is(T::Key) || Is(T::Value)) return FlowPair(end);
    // A key without ":" has an empty value.
    Flow f = FlowNode();
    return f == Flow::Go ? Empty() : f;
  }

  // A key and its value inside a flow collection, at a Key or a Value token.
  Flow FlowPair(TokenType end) {
    Flow f;
    if (Is(T::Key)) {
      scanner_.Take();
      f = Is(T::Value) || Is(T::FlowEntry) || Is(end) ? Empty() : FlowNode();
    } else {
      f = Empty();
    }
    if (f != Flow::Go) return f;
    if (!Is(T::Value)) return Empty();
    scanner_.Take();
    if (Is(T::FlowEntry) || Is(end)) return Empty();
    return FlowNode();
  }

  Flow FlowNode() { return Node(false, false); }

  Scanner scanner_;
  YamlEventSink& sink_;
  std::map<std::string, std::string> handles_;
  std::string error_;
  std::size_t depth_ = 0;
};

}  // namespace

base::Status ParseYaml(std::string_view text, YamlEventSink& sink) {
  return Parser(text, sink).Run();
}

}  // namespace tovo::recipe::internal
