/*
 * Compiles a JSON Schema document, limited to the draft 2020-12 dialect and a fixed keyword set,
 * into a tree of Subschema nodes, and validates JSON values against that tree. Schema::Compile
 * reads the text refusing duplicate keys, then CompileSubschema walks each schema object and
 * dispatches every keyword through kKeywords, recursing for properties, items and anyOf; the first
 * bad or unknown keyword fails with its JSON Pointer. Validation runs a fresh Validator over the
 * tree, which stops at the first violation and tracks the instance path as it descends, and
 * Schema::Validate formats that violation with the schema's $id and the keyword's pointer. Numbers
 * are parsed from their source text into exact decimals, so bounds, const and enum never go
 * through floating point. Recipe() compiles the embedded recipe schema once, and ValidateSchema
 * checks values against it.
 */
#include "tovo/recipe/schema.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

// The embedded recipe schema as raw bytes and their count; Recipe() reads them as text.
extern const unsigned char kSchemaData[];
extern const std::size_t kSchemaSize;

// Recipe() aborts unless the embedded schema's $id equals this.
const std::string_view kSchemaId = "https://schemas.tovo.dev/recipe/v1.json";

// The first call compiles the embedded schema through Recipe().
base::Status ValidateSchema(const base::json::Value& doc) { return schema::Recipe().Validate(doc); }

namespace schema {

using base::json::Array;
using base::json::Kind;
using base::json::Object;
using base::json::Value;

namespace {

// The only value $schema may take, and only in the root schema.
constexpr std::string_view kDraft202012 = "https://json-schema.org/draft/2020-12/schema";

// ---- Exact decimal numbers ----

// digits * 10^exponent, digits without leading or trailing zeros; zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  // Power of ten applied to digits: 12.5 is digits "125" with exponent -1.
  std::int64_t exponent = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts an optional sign, digits with an optional fraction (at least one digit in all, so "5."
// and ".5" pass and "." fails) and an optional exponent that needs digits; trailing text fails.
// For "12.500e1" the digits are "12500" and the exponent 1-3 = -2; the two trailing zeros then
// move into the exponent, giving "125" with exponent 0.
std::optional<Decimal> ParseDecimal(std::string_view t) {
  // Exponents are capped far beyond any digit count, so sums cannot overflow.
  constexpr std::int64_t kExpCap = 1'000'000'000'000'000;
  Decimal d;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) d.negative = t[i++] == '-';
  bool any = false;
  std::int64_t fraction = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, any = true) d.digits += t[i];
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i, any = true, ++fraction) d.digits += t[i];
  }
  if (!any) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    std::int64_t e = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
      // Digits past the cap are still consumed but no longer added, so e stays near the cap
      // without overflow.
      if (e < kExpCap) e = e * 10 + (t[i] - '0');
    }
    d.exponent = neg ? -e : e;
  }
  if (i != t.size()) return std::nullopt;
  d.exponent -= fraction;
  std::size_t lead = d.digits.find_first_not_of('0');
  // All-zero digits give the zero value with its sign dropped, so -0 equals 0.
  if (lead == std::string::npos) return Decimal{};
  d.digits.erase(0, lead);
  std::size_t last = d.digits.find_last_not_of('0');
  d.exponent += static_cast<std::int64_t>(d.digits.size() - 1 - last);
  d.digits.resize(last + 1);
  return d;
}

int Sign(const Decimal& d) { return d.digits.empty() ? 0 : (d.negative ? -1 : 1); }

// With one sign, digits.size() plus exponent places the leading digit, and more places means a
// larger magnitude. On a tie the digit strings compare as text, which works because trailing zeros
// are gone: 120 is "12" with exponent 1 and 125 is "125" with 0, both 3 places, and "12" sorts
// first.
int Compare(const Decimal& a, const Decimal& b) {
  int sa = Sign(a), sb = Sign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  // Same sign: compare the place of the leading digit, then the digits themselves.
  std::int64_t la = static_cast<std::int64_t>(a.digits.size()) + a.exponent;
  std::int64_t lb = static_cast<std::int64_t>(b.digits.size()) + b.exponent;
  int mag = la != lb ? (la < lb ? -1 : 1) : a.digits.compare(b.digits);
  mag = mag < 0 ? -1 : (mag > 0 ? 1 : 0);
  // For negatives the larger magnitude is the smaller number.
  return sa > 0 ? mag : -mag;
}

// ---- Quoting ----

bool Printable(char32_t cp) {
  if (cp == U' ') return true;
  constexpr std::uint32_t kGraphic =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & kGraphic) != 0;
}

void AppendHex(std::string& out, std::uint32_t v, int width) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Writes exactly width lowercase hex digits, most significant first: AppendHex(out, 0xa, 2) adds
  // "0a".
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

std::string Quoted(std::string_view s, char quote) {
  std::string out(1, quote);
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = base::utf8::Decode(s.substr(i), cp);
    // When Decode consumes no bytes, that single byte is written as \xNN and decoding resumes at
    // the next one.
    if (n == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    // The quote character and backslash get a backslash before them, so with quote ' the text a'b
    // becomes 'a\'b'.
    if (cp == static_cast<char32_t>(quote) || cp == U'\\') {
      out += '\\';
      out.append(s.substr(i, n));
    } else if (Printable(cp)) {
      out.append(s.substr(i, n));
    } else {
      switch (cp) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x80) {
            out += "\\x";
            AppendHex(out, cp, 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            AppendHex(out, cp, 4);
          } else {
            out += "\\U";
            AppendHex(out, cp, 8);
          }
      }
    }
    i += n;
  }
  out += quote;
  return out;
}

// A constant or enumerated value as the reasons print it: in double quotes.
std::string DoubleQuotedValue(const Value& v) {
  // Strings are quoted with escapes and numbers keep their source text inside double quotes, so
  // 1.50 prints as "1.50"; other kinds are written as compact JSON.
  switch (v.kind()) {
    case Kind::String:
      return Quoted(v.as_string(), '"');
    case Kind::Number:
      return "\"" + v.number_text() + "\"";
    default:
      return base::json::Write(v, base::json::Escape::Companion, base::json::Layout::Compact);
  }
}

void AppendPointerToken(std::string& out, std::string_view token) {
  out += '/';
  // Escapes per JSON Pointer, '~' as ~0 and '/' as ~1, one character at a time so the two never
  // interfere: "a/b~c" gives "/a~1b~0c".
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// JSON equality with numbers compared by value.
bool Equal(const Value& a, const Value& b) {
  // Numbers compare by value, so 1, 1.0 and 1e0 are equal; arrays and objects compare entry by
  // entry, objects pairing entries in iteration order; other kinds use the value's own equality.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Number:
      // Number text that fails to parse yields no comparison and so counts as unequal.
      return CompareNumbers(a.number_text(), b.number_text()) == 0;
    case Kind::Array: {
      const Array &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const Object &x = a.as_object(), &y = b.as_object();
      if (x.size() != y.size()) return false;
      for (auto ix = x.begin(), iy = y.begin(); ix != x.end(); ++ix, ++iy) {
        if (ix->first != iy->first || !Equal(ix->second, iy->second)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "";
}

bool HasType(const Value& v, std::string_view type) {
  // "integer" means a number with an integral value, so 2.0 and 1e2 qualify, while "number"
  // matches every number, integral or not.
  if (type == "integer") return v.is_number() && IsIntegral(v.number_text());
  return KindName(v.kind()) == type;
}

}  // namespace

std::optional<int> CompareNumbers(std::string_view a, std::string_view b) {
  auto x = ParseDecimal(a), y = ParseDecimal(b);
  // Either text failing to parse gives no answer, and each caller chooses how to treat that.
  if (!x || !y) return std::nullopt;
  return Compare(*x, *y);
}

bool IsIntegral(std::string_view number) {
  auto d = ParseDecimal(number);
  // Integral when zero, or when the exponent is non-negative once trailing zeros are removed:
  // "1.0" and "1e2" are, "1.5" is not.
  return d && (d->digits.empty() || d->exponent >= 0);
}

// Prints a number in shortest round-trip form, scientific when the decimal exponent is below -4 or
// at least 6 and fixed otherwise: "1.0" gives "1", "0.50" gives "0.5", "1000000" gives "1e+06" and
// "0.00001" gives "1e-05". Text that does not convert fully is returned unchanged.
std::string ShortestFloat(std::string_view number) {
  double v = 0;
  auto parsed = std::from_chars(number.data(), number.data() + number.size(), v);
  if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size()) {
    return std::string(number);
  }
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, sci.ptr - buf);
  std::size_t e = text.find('e');
  int exponent = 0;
  // The exponent is read past a leading '+', which integer from_chars does not accept.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  if (exponent < -4 || exponent >= 6) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr - buf);
}

std::string SingleQuoted(std::string_view s) { return Quoted(s, '\''); }

// ---- Compiled form ----

// One schema object of the document, the root or one nested in it, compiled.
struct Schema::Subschema {
  std::string location;  // JSON Pointer of this schema object in the document
  // Accepted type names in the order written; a value must match at least one.
  std::vector<std::string> types;
  std::optional<Value> constant;
  std::optional<Array> enumeration;
  // Counts from Count(), each below 10^18.
  std::optional<std::uint64_t> min_length, max_length, min_items, max_items, min_properties;
  // Source text of the pattern, kept so messages can show it as written.
  std::string pattern_text;
  std::unique_ptr<re2::RE2> pattern;
  // Bounds as their source number text, compared exactly during validation.
  std::optional<std::string> minimum, maximum;
  std::optional<std::vector<std::string>> required;
  // Compiled schema of each named property; std::less<> makes the comparator transparent for
  // lookups.
  std::map<std::string, std::unique_ptr<Subschema>, std::less<>> properties;
  // Unset allows any extra property; only false restricts them.
  std::optional<bool> additional_properties;
  // Applied to every element of an array.
  std::unique_ptr<Subschema> items;
  // Alternatives in written order; the first one's failure is the one reported.
  std::vector<std::unique_ptr<Subschema>> any_of;
};

namespace {

using Subschema = Schema::Subschema;

struct Violation {
  std::string instance;  // JSON Pointer of the offending value
  std::string keyword;   // JSON Pointer of the keyword in the schema
  std::string reason;
};

base::Result<std::unique_ptr<Subschema>> CompileSubschema(const Value& v, std::string location,
                                                          bool root);

// Prefixes the message with the keyword's pointer, writing "/" for the empty root pointer: Bad("",
// "x") gives "/: x".
std::unexpected<base::Error> Bad(const std::string& location, std::string_view what) {
  return base::Fail((location.empty() ? std::string("/") : location) + ": " + std::string(what));
}

// A count is a non-negative integral number below 10^18: "2.0" gives 2 and "1e3" gives 1000, while
// "-1" and "1.5" give nothing. The limits on exponent and digit count keep the multiplications
// below uint64 overflow, and d is set because IsIntegral parsed the same text.
std::optional<std::uint64_t> Count(const Value& v) {
  if (!v.is_number() || !IsIntegral(v.number_text())) return std::nullopt;
  auto d = ParseDecimal(v.number_text());
  if (d->negative || d->exponent > 15 ||
      static_cast<std::int64_t>(d->digits.size()) + d->exponent > 18) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (char c : d->digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  for (std::int64_t i = 0; i < d->exponent; ++i) n *= 10;
  return n;
}

// Each keyword's compiler checks its value `v`, found at `at`, and fills its part
// of `node`; `root` says whether `node` is the document's root schema.
using KeywordCompiler = base::Status (*)(Subschema& node, const std::string& at, const Value& v,
                                         bool root);

base::Status CompileDialect(Subschema&, const std::string& at, const Value& v, bool root) {
  // $schema is refused in nested schemas and for any value but the 2020-12 dialect's identifier.
  if (!root || !v.is_string() || v.as_string() != kDraft202012) {
    return Bad(at, "only the draft 2020-12 dialect is supported, at the root");
  }
  return {};
}

base::Status CompileId(Subschema&, const std::string& at, const Value& v, bool root) {
  // A colon and no '#' is the whole check made for an absolute URI.
  if (!root || !v.is_string() || v.as_string().find(':') == std::string::npos ||
      v.as_string().find('#') != std::string::npos) {
    return Bad(at, "must be an absolute URI without fragment, at the root");
  }
  return {};
}

base::Status CompileAnnotation(Subschema&, const std::string& at, const Value& v, bool) {
  if (!v.is_string()) return Bad(at, "must be a string");
  return {};
}

base::Status CompileType(Subschema& node, const std::string& at, const Value& v, bool) {
  static constexpr std::string_view kNames[] = {"null",   "boolean", "number", "integer",
                                                "string", "array",   "object"};
  // A single value is read as a one-element list, so "string" and ["string"] are equivalent.
  Array names = v.is_array() ? v.as_array() : Array{v};
  if (names.empty()) return Bad(at, "must name at least one type");
  for (const auto& n : names) {
    bool known = false;
    // Non-strings are unknown names, so as_string below only ever sees strings.
    for (auto k : kNames) known = known || (n.is_string() && n.as_string() == k);
    if (!known) return Bad(at, "unknown type name");
    for (const auto& t : node.types) {
      if (t == n.as_string()) return Bad(at, "repeats a type name");
    }
    node.types.push_back(n.as_string());
  }
  return {};
}

base::Status CompileConst(Subschema& node, const std::string&, const Value& v, bool) {
  // Any JSON value is a valid constant.
  node.constant = v;
  return {};
}

base::Status CompileEnum(Subschema& node, const std::string& at, const Value& v, bool) {
  if (!v.is_array() || v.as_array().empty()) return Bad(at, "must be a non-empty array");
  node.enumeration = v.as_array();
  return {};
}

// minLength, maxLength, minItems, maxItems and minProperties.
template <std::optional<std::uint64_t> Subschema::*kSlot>
base::Status CompileCount(Subschema& node, const std::string& at, const Value& v, bool) {
  // Stores the count through the member pointer kSlot, so one template serves all five count
  // keywords.
  node.*kSlot = Count(v);
  if (!(node.*kSlot)) return Bad(at, "must be a non-negative integer");
  return {};
}

// minimum and maximum, kept as their decimal text.
template <std::optional<std::string> Subschema::*kSlot>
base::Status CompileBound(Subschema& node, const std::string& at, const Value& v, bool) {
  // Only a number that ParseDecimal accepts; its text is kept, not a double.
  if (!v.is_number() || !ParseDecimal(v.number_text())) return Bad(at, "must be a number");
  node.*kSlot = v.number_text();
  return {};
}

base::Status CompilePattern(Subschema& node, const std::string& at, const Value& v, bool) {
  if (!v.is_string()) return Bad(at, "must be a string");
  // RE2 in UTF-8 mode, "." not matching a line feed and "^"/"$" at the ends of the
  // text, as an ECMA-262 expression without flags; it has no back-references or
  // look-around, so a pattern that needs them fails to compile here.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(false);
  auto re = std::make_unique<re2::RE2>(v.as_string(), options);
  if (!re->ok()) return Bad(at, "pattern does not compile: " + re->error());
  node.pattern_text = v.as_string();
  node.pattern = std::move(re);
  return {};
}

base::Status CompileRequired(Subschema& node, const std::string& at, const Value& v, bool) {
  if (!v.is_array()) return Bad(at, "must be an array of names");
  std::vector<std::string> names;
  for (const auto& n : v.as_array()) {
    if (!n.is_string()) return Bad(at, "must be an array of names");
    // Repeated names such as ["a", "a"] are refused.
    for (const auto& seen : names) {
      if (seen == n.as_string()) return Bad(at, "repeats a name");
    }
    names.push_back(n.as_string());
  }
  node.required = std::move(names);
  return {};
}

base::Status CompileProperties(Subschema& node, const std::string& at, const Value& v, bool) {
  if (!v.is_object()) return Bad(at, "must be an object");
  for (const auto& [name, sub] : v.as_object()) {
    // Each property's schema is located at the properties pointer plus the escaped name, e.g.
    // /properties/a~1b for "a/b"; the first failing child stops compilation.
    std::string sub_at = at;
    AppendPointerToken(sub_at, name);
    auto child = CompileSubschema(sub, sub_at, false);
    if (!child) return std::unexpected(child.error());
    node.properties.emplace(name, std::move(*child));
  }
  return {};
}

base::Status CompileAdditionalProperties(Subschema& node, const std::string& at, const Value& v,
                                         bool) {
  if (!v.is_bool()) return Bad(at, "only a boolean is supported");
  node.additional_properties = v.as_bool();
  return {};
}

base::Status CompileItems(Subschema& node, const std::string& at, const Value& v, bool) {
  // items is one schema applied to every element, located at the keyword's own pointer.
  auto child = CompileSubschema(v, at, false);
  if (!child) return std::unexpected(child.error());
  node.items = std::move(*child);
  return {};
}

base::Status CompileAnyOf(Subschema& node, const std::string& at, const Value& v, bool) {
  if (!v.is_array() || v.as_array().empty()) return Bad(at, "must be a non-empty array");
  for (std::size_t i = 0; i < v.as_array().size(); ++i) {
    // Alternatives are located by index, e.g. /anyOf/0.
    auto child = CompileSubschema(v.as_array()[i], at + "/" + std::to_string(i), false);
    if (!child) return std::unexpected(child.error());
    node.any_of.push_back(std::move(*child));
  }
  return {};
}

// The keywords the validator knows; any other is refused.
constexpr std::pair<std::string_view, KeywordCompiler> kKeywords[] = {
    {"$schema", CompileDialect},
    {"$id", CompileId},
    {"title", CompileAnnotation},
    {"description", CompileAnnotation},
    {"type", CompileType},
    {"const", CompileConst},
    {"enum", CompileEnum},
    {"minLength", CompileCount<&Subschema::min_length>},
    {"maxLength", CompileCount<&Subschema::max_length>},
    {"minItems", CompileCount<&Subschema::min_items>},
    {"maxItems", CompileCount<&Subschema::max_items>},
    {"minProperties", CompileCount<&Subschema::min_properties>},
    {"minimum", CompileBound<&Subschema::minimum>},
    {"maximum", CompileBound<&Subschema::maximum>},
    {"pattern", CompilePattern},
    {"required", CompileRequired},
    {"properties", CompileProperties},
    {"additionalProperties", CompileAdditionalProperties},
    {"items", CompileItems},
    {"anyOf", CompileAnyOf},
};

base::Status CompileKeyword(Subschema& node, const std::string& key, const Value& v, bool root) {
  // Builds the keyword's pointer from the node's location, so at the root "" plus "type" gives
  // "/type", then looks the name up linearly and case-sensitively.
  std::string at = node.location;
  AppendPointerToken(at, key);
  for (const auto& [name, compile] : kKeywords) {
    if (name == key) return compile(node, at, v, root);
  }
  return Bad(at, "unknown keyword");
}

base::Result<std::unique_ptr<Subschema>> CompileSubschema(const Value& v, std::string location,
                                                          bool root) {
  // Boolean schemas such as true are refused; every schema here must be an object.
  if (!v.is_object()) return Bad(location, "a schema must be an object");
  auto node = std::make_unique<Subschema>();
  node->location = std::move(location);
  for (const auto& [key, value] : v.as_object()) {
    // Keywords compile in the object's iteration order, and the first error is returned.
    if (auto s = CompileKeyword(*node, key, value, root); !s) return std::unexpected(s.error());
  }
  return node;
}

// ---- Validation ----

class Validator {
 public:
  // Runs type, const, enum, the value kind's own keywords, then anyOf, returning the first
  // violation; types {"string", "null"} checked against a number report "expected string or null,
  // but got number".
  std::optional<Violation> Check(const Subschema& n, const Value& v) {
    if (!n.types.empty()) {
      bool ok = false;
      for (const auto& t : n.types) ok = ok || HasType(v, t);
      if (!ok) {
        return Fail(
            n, "type",
            "expected " + Join(n.types, " or ") + ", but got " + std::string(KindName(v.kind())));
      }
    }
    if (n.constant && !Equal(*n.constant, v)) {
      return Fail(n, "const", "value must be " + DoubleQuotedValue(*n.constant));
    }
    if (n.enumeration) {
      bool ok = false;
      for (const auto& e : *n.enumeration) ok = ok || Equal(e, v);
      if (!ok) {
        std::vector<std::string> names;
        for (const auto& e : *n.enumeration) names.push_back(DoubleQuotedValue(e));
        return Fail(n, "enum", "value must be one of " + Join(names, ", "));
      }
    }
    // Null and boolean values have no kind-specific keywords.
    std::optional<Violation> bad;
    switch (v.kind()) {
      case Kind::String:
        bad = CheckString(n, v.as_string());
        break;
      case Kind::Number:
        bad = CheckNumber(n, v.number_text());
        break;
      case Kind::Array:
        bad = CheckArray(n, v.as_array());
        break;
      case Kind::Object:
        bad = CheckObject(n, v.as_object());
        break;
      default:
        break;
    }
    if (bad) return bad;
    return CheckAnyOf(n, v);
  }

 private:
  std::optional<Violation> Fail(const Subschema& n, std::string_view keyword, std::string reason) {
    Violation out;
    // The instance pointer is rebuilt by escaping the raw path tokens; at the root it is the empty
    // string.
    for (const auto& token : path_) AppendPointerToken(out.instance, token);
    out.keyword = n.location;
    AppendPointerToken(out.keyword, keyword);
    out.reason = std::move(reason);
    return out;
  }

  std::optional<Violation> CheckString(const Subschema& n, const std::string& s) {
    if (n.min_length || n.max_length) {
      // Length counts code points, not bytes, so "é" has length 1.
      std::size_t len = base::utf8::CodePoints(s);
      if (n.min_length && len < *n.min_length) {
        return Fail(n, "minLength",
                    "length must be >= " + std::to_string(*n.min_length) + ", but got " +
                        std::to_string(len));
      }
      if (n.max_length && len > *n.max_length) {
        return Fail(n, "maxLength",
                    "length must be <= " + std::to_string(*n.max_length) + ", but got " +
                        std::to_string(len));
      }
    }
    // PartialMatch searches anywhere in the string, so a pattern must use ^ and $ to constrain the
    // whole value.
    if (n.pattern && !RE2::PartialMatch(s, *n.pattern)) {
      return Fail(n, "pattern", "does not match pattern " + SingleQuoted(n.pattern_text));
    }
    return std::nullopt;
  }

  std::optional<Violation> CheckNumber(const Subschema& n, const std::string& text) {
    // Value text that does not parse compares as below the minimum and above the maximum, failing
    // whichever bound is set. Bounds print through ShortestFloat and the value as written: minimum
    // 1.0 with value 0.5 gives "must be >= 1 but found 0.5".
    if (n.minimum && CompareNumbers(text, *n.minimum).value_or(-1) < 0) {
      return Fail(n, "minimum", "must be >= " + ShortestFloat(*n.minimum) + " but found " + text);
    }
    if (n.maximum && CompareNumbers(text, *n.maximum).value_or(1) > 0) {
      return Fail(n, "maximum", "must be <= " + ShortestFloat(*n.maximum) + " but found " + text);
    }
    return std::nullopt;
  }

  std::optional<Violation> CheckArray(const Subschema& n, const Array& a) {
    if (n.min_items && a.size() < *n.min_items) {
      return Fail(n, "minItems",
                  "minimum " + std::to_string(*n.min_items) + " items required, but found " +
                      std::to_string(a.size()) + " items");
    }
    if (n.max_items && a.size() > *n.max_items) {
      return Fail(n, "maxItems",
                  "maximum " + std::to_string(*n.max_items) + " items required, but found " +
                      std::to_string(a.size()) + " items");
    }
    if (n.items) {
      for (std::size_t i = 0; i < a.size(); ++i) {
        // The index is pushed so violations inside an element point to it, and popped before
        // returning so path_ stays balanced.
        path_.push_back(std::to_string(i));
        auto bad = Check(*n.items, a[i]);
        path_.pop_back();
        if (bad) return bad;
      }
    }
    return std::nullopt;
  }

  std::optional<Violation> CheckObject(const Subschema& n, const Object& o) {
    if (n.min_properties && o.size() < *n.min_properties) {
      return Fail(n, "minProperties",
                  "minimum " + std::to_string(*n.min_properties) +
                      " properties allowed, but found " + std::to_string(o.size()) + " properties");
    }
    if (n.required) {
      std::vector<std::string> missing;
      // Every missing name is collected and reported together, in the order required lists them.
      for (const auto& name : *n.required) {
        if (!o.contains(name)) missing.push_back(SingleQuoted(name));
      }
      if (!missing.empty())
        return Fail(n, "required", "missing properties: " + Join(missing, ", "));
    }
    // Declared properties are checked in the object's order before extras are looked for, so a bad
    // declared property is reported ahead of an undeclared one.
    for (const auto& [name, value] : o) {
      auto it = n.properties.find(name);
      if (it == n.properties.end()) continue;
      path_.push_back(name);
      auto bad = Check(*it->second, value);
      path_.pop_back();
      if (bad) return bad;
    }
    // Comparing to false leaves both unset and true permissive; every property not declared under
    // properties is listed.
    if (n.additional_properties == false) {
      std::vector<std::string> extra;
      for (const auto& [name, value] : o) {
        if (!n.properties.contains(name)) extra.push_back(SingleQuoted(name));
      }
      if (!extra.empty()) {
        return Fail(n, "additionalProperties",
                    "additionalProperties " + Join(extra, ", ") + " not allowed");
      }
    }
    return std::nullopt;
  }

  // Passes when one alternative passes; otherwise the first alternative's own failure
  // stands for the whole.
  std::optional<Violation> CheckAnyOf(const Subschema& n, const Value& v) {
    std::optional<Violation> first;
    // Every alternative sees the same value and path; a node without anyOf passes here because the
    // loop never runs.
    for (std::size_t i = 0; i < n.any_of.size(); ++i) {
      auto bad = Check(*n.any_of[i], v);
      if (!bad) return std::nullopt;
      if (i == 0) first = std::move(bad);
    }
    return first;
  }

  // Instance path tokens, unescaped, pushed on descent into an element or property and popped on
  // return.
  std::vector<std::string> path_;
};

}  // namespace

// The special members are defaulted here, where Subschema is a complete type, so the unique_ptr
// holding it can be destroyed.
Schema::Schema() = default;
Schema::Schema(Schema&&) noexcept = default;
Schema& Schema::operator=(Schema&&) noexcept = default;
Schema::~Schema() = default;

base::Result<Schema> Schema::Compile(std::string_view text) {
  base::json::ReadOptions options;
  // Duplicate keys anywhere in the schema text are refused while reading.
  options.refuse_duplicates = true;
  auto doc = base::json::Read(text, options);
  if (!doc) return base::Fail("schema is not one JSON value: " + doc.error().message);
  const Value* id = doc->find("$id");
  // $id is required and read before compiling so the Schema can keep it for messages; CompileId
  // then checks its form.
  if (id == nullptr || !id->is_string()) return base::Fail("/$id: the schema needs an identifier");
  auto root = CompileSubschema(*doc, "", true);
  if (!root) return std::unexpected(root.error());
  Schema s;
  s.id_ = id->as_string();
  s.root_ = std::move(*root);
  return s;
}

base::Status Schema::Validate(const Value& value) const {
  // A fresh Validator per call starts with an empty path.
  auto bad = Validator().Check(*root_, value);
  if (!bad) return {};
  // Message shape: jsonschema: '<instance pointer>' does not validate with <id>#<keyword pointer>:
  // <reason>, the keyword pointer being something like /properties/name/type.
  return base::Fail("jsonschema: " + SingleQuoted(bad->instance) + " does not validate with " +
                    id_ + "#" + bad->keyword + ": " + bad->reason);
}

const Schema& Recipe() {
  // Compiled on first use; the static's initialization runs once, even with concurrent callers.
  static const Schema compiled = [] {
    std::string_view text(reinterpret_cast<const char*>(kSchemaData), kSchemaSize);
    auto s = Schema::Compile(text);
    if (!s) {
      std::fprintf(stderr, "tovo: the embedded recipe schema does not compile: %s\n",
                   s.error().text.c_str());
      // Recipe() has no error path, so a schema that fails to compile, or that carries another
      // $id, ends the process.
      std::abort();
    }
    if (s->id() != kSchemaId) {
      std::fprintf(stderr, "tovo: the embedded recipe schema's $id is not %.*s\n",
                   static_cast<int>(kSchemaId.size()), kSchemaId.data());
      std::abort();
    }
    // The compiled Schema is moved out of the Result into the static.
    return std::move(*s);
  }();
  return compiled;
}

}  // namespace schema
}  // namespace tovo::recipe
