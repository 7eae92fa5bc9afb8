/*
 * Turns JSON text into a Value tree, and Values or document nodes back into text. Read hands the
 * tokenizer's events to Builder, which keeps a stack of open containers and attaches each finished
 * value to its parent, or makes it the result when no container is open; Feed maps failures to
 * ReadFailure. The Writer records, for each open container, whether it already has a child, so
 * that commas, newlines and indentation fall right, and hands its text to an optional sink in
 * pieces. AppendString does the escaping for every key and string.
 */
#include "base/json.h"

#include <boost/json/basic_parser_impl.hpp>

#include "base/json_parse.h"
#include "base/json_tree.h"
#include "base/text.h"
#include "base/utf8.h"

namespace base::json {

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  // The map's transparent comparator lets a string_view key be looked up without first building a
  // std::string.
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) {
  if (!is_object()) return nullptr;
  auto& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

namespace {

// Builds Values from the tokenizer's events, with an explicit stack of open containers.
class Builder : public internal::HandlerBase<Builder> {
 public:
  // opts_ is held by reference, so the options must outlive the parser that owns this builder;
  // Read keeps them for the whole read.
  explicit Builder(const ReadOptions& o) : opts_(o) {}

  bool on_object_begin(boost::system::error_code&) {
    stack_.push_back(Frame{Value(Object{}), {}});
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code& ec) { return Close(ec); }
  bool on_array_begin(boost::system::error_code&) {
    stack_.push_back(Frame{Value(Array{}), {}});
    return true;
  }
  bool on_array_end(std::size_t, boost::system::error_code& ec) { return Close(ec); }

  // The key waits in the frame until its value is emitted. With refuse_duplicates, a key already
  // among this object's members stops the read, so {"a":1,"a":2} fails with Duplicate.
  bool on_key(std::string_view s, std::size_t, boost::system::error_code& ec) {
    buf_.append(s);
    Frame& f = stack_.back();
    if (opts_.refuse_duplicates && f.value.as_object().contains(buf_)) {
      return Refuse(ReadFailure::Duplicate, ec);
    }
    f.key = std::move(buf_);
    // A moved-from string is valid but not necessarily empty, so clearing it keeps leftovers out
    // of the next text.
    buf_.clear();
    return true;
  }
  bool on_string(std::string_view s, std::size_t, boost::system::error_code& ec) {
    buf_.append(s);
    std::string str = std::move(buf_);
    buf_.clear();
    return Emit(Value(std::move(str)), ec);
  }
  bool on_bool(bool b, boost::system::error_code& ec) { return Emit(Value(b), ec); }
  bool on_null(boost::system::error_code& ec) { return Emit(Value(), ec); }

  // Moves the result out, so it is meant to be called once, after a successful feed.
  Value TakeResult() { return std::move(result_); }

 private:
  // Lets HandlerBase call the private Part and OnNumber.
  friend class internal::HandlerBase<Builder>;

  struct Frame {
    Value value;
    std::string key;
  };

  // Collects the earlier pieces of a text that the tokenizer split; the final piece arrives
  // through on_key, on_string or OnNumber.
  bool Part(std::string_view s) {
    buf_.append(s);
    return true;
  }

  bool OnNumber(std::string_view s, boost::system::error_code& ec) {
    buf_.append(s);
    std::string text = std::move(buf_);
    buf_.clear();
    // The hook sees the whole number text and may replace it; nullopt refuses the input with
    // ReadFailure::Number.
    if (opts_.number_hook) {
      auto rewritten = opts_.number_hook(text);
      if (!rewritten) return Refuse(ReadFailure::Number, ec);
      text = std::move(*rewritten);
    }
    return Emit(Value(Number{std::move(text)}), ec);
  }

  bool Close(boost::system::error_code& ec) {
    // The value is moved out before pop_back destroys the frame that holds it.
    Value v = std::move(stack_.back().value);
    stack_.pop_back();
    return Emit(std::move(v), ec);
  }

  bool Emit(Value v, boost::system::error_code&) {
    // With no container open, the value is the whole document.
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Frame& f = stack_.back();
    if (f.value.is_array()) {
      f.value.as_array().push_back(std::move(v));
    } else {
      // insert_or_assign keeps the last of repeated keys when duplicates are allowed; clearing the
      // key readies the frame for its next member.
      f.value.as_object().insert_or_assign(std::move(f.key), std::move(v));
      f.key.clear();
    }
    return true;
  }

  const ReadOptions& opts_;
  std::vector<Frame> stack_;
  std::string buf_;
  Value result_;
};

}  // namespace

// options.max_depth becomes the tokenizer's depth limit, so nesting past it fails and Feed reports
// it as ReadFailure::Depth.
std::expected<Value, ReadError> Read(std::string_view text, const ReadOptions& options) {
  boost::json::parse_options po;
  po.max_depth = options.max_depth;
  boost::json::basic_parser<Builder> parser(po, options);
  if (auto fed = internal::Feed(parser, text, options); !fed) {
    return std::unexpected(std::move(fed.error()));
  }
  return parser.handler().TakeResult();
}

// ---- Writer ----

void AppendString(std::string& out, std::string_view s, Escape escape) {
  // A long string gets room for its longest form (six bytes a byte, two quotes) at
  // once, and for the few bytes a writer adds before it hands the text on, so that
  // the text never grows by copying itself; room never written to costs no memory.
  if (s.size() >= (1u << 20)) out.reserve(out.size() + 6 * s.size() + 4096);
  out.push_back('"');
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A byte that needs no escape starts a run: printable ASCII other than the quotation mark and
    // backslash, and, in Print mode, other than <, > and &.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' &&
        !(escape == Escape::Print && (c == '<' || c == '>' || c == '&'))) {
      // Copy a run of plain ASCII at once.
      std::size_t j = i + 1;
      // The run ends at the first byte that needs an escape or is not ASCII, and is then appended
      // in one call.
      while (j < n) {
        unsigned char d = static_cast<unsigned char>(s[j]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        if (escape == Escape::Print && (d == '<' || d == '>' || d == '&')) break;
        ++j;
      }
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (c < 0x80) {
      AppendAsciiEscape(out, c, HexCase::Lower);
      ++i;
      continue;
    }
    // Non-ASCII: one UTF-8 sequence.
    std::size_t len = utf8::SequenceLength(s.substr(i));
    if (len == 0) {
      if (escape == Escape::Companion) {
        out.push_back(static_cast<char>(c));  // the companion only writes valid text
      } else {
        out += "\\ufffd";
      }
      ++i;
      continue;
    }
    // E2 80 A8 and E2 80 A9 are the UTF-8 forms of U+2028 and U+2029, which every mode but
    // Companion escapes.
    if (escape != Escape::Companion && len == 3 && c == 0xE2 &&
        static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

// Indents two spaces for each container still open.
void Writer::Newline() {
  out_.push_back('\n');
  out_.append(open_.size() * 2, ' ');
}

// Once a sink write fails, later text is still cleared but never written, and every later Flush
// returns false. Without a sink the text stays in out.
bool Writer::Flush() {
  if (sink_ && !out_.empty()) {
    if (!failed_ && !sink_->Write(out_)) failed_ = true;
    out_.clear();
  }
  return !failed_;
}

// Flushing before any separator keeps the piece boundaries between values; a piece can exceed
// kPiece by the size of one value.
void Writer::BeforeValue() {
  MaybeFlush();
  // The value after a key takes neither a comma nor a newline, because Key already placed them.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  // open_.back() becomes true once the container has a child, so the comma goes before the second
  // and every later child.
  if (open_.back()) out_.push_back(',');
  open_.back() = true;
  if (layout_ == Layout::Indent2) Newline();
}

void Writer::Open(char bracket) {
  BeforeValue();
  out_.push_back(bracket);
  open_.push_back(false);
}

void Writer::Close(char bracket) {
  // The entry is popped before Newline, so the closing bracket sits at the parent's indent. An
  // empty container gets no newline and prints as {} or [].
  const bool had = open_.back();
  open_.pop_back();
  if (had && layout_ == Layout::Indent2) Newline();
  out_.push_back(bracket);
  MaybeFlush();
}

void Writer::BeginObject() { Open('{'); }
void Writer::EndObject() { Close('}'); }
void Writer::BeginArray() { Open('['); }
void Writer::EndArray() { Close(']'); }

void Writer::Key(std::string_view key) {
  BeforeValue();
  AppendString(out_, key, escape_);
  out_ += layout_ == Layout::Indent2 ? ": " : ":";
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendString(out_, s, escape_);
}

void Writer::NumberText(std::string_view text) {
  BeforeValue();
  out_.append(text);
}

void Writer::Integer(std::int64_t i) {
  BeforeValue();
  out_ += std::to_string(i);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

namespace {

// The one walk of both trees.
template <class V>
void WriteTree(Writer& w, const V& t) {
  // A single template serves Value and TreeNode, relying on the same kind() and accessors, and on
  // Elements and EachMember, for both.
  switch (t.kind()) {
    case Kind::Null:
      w.Null();
      break;
    case Kind::Bool:
      w.Bool(t.as_bool());
      break;
    case Kind::Number:
      w.NumberText(t.number_text());
      break;
    case Kind::String:
      w.String(t.as_string());
      break;
    case Kind::Array:
      w.BeginArray();
      for (const V& e : Elements(t)) WriteTree(w, e);
      w.EndArray();
      break;
    case Kind::Object:
      w.BeginObject();
      EachMember(t, [&w](std::string_view k, const V& e) {
        w.Key(k);
        WriteTree(w, e);
        return true;
      });
      w.EndObject();
      break;
  }
}

}  // namespace

void Writer::Write(const Value& v) { WriteTree(*this, v); }
void Writer::Write(const TreeNode& n) { WriteTree(*this, n); }

// With no sink nothing is flushed, so the whole text accumulates in out and is returned.
std::string Write(const Value& v, Escape escape, Layout layout) {
  std::string out;
  Writer w(out, escape, layout);
  w.Write(v);
  return out;
}

}  // namespace base::json
