// Canonical form and content hash of a recipe, and the readers of its identity.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/json_tree.h"
#include "base/sha256.h"
#include "base/sink.h"
#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

namespace json = base::json;

namespace {

constexpr std::int64_t kMaxExponent = 308;
constexpr std::size_t kMaxPrecision = 512;
constexpr std::string_view kDomainTag = "tovo.recipe.canonical.v1";

// Appends the compact text of `doc` to `out`.
void AppendDocument(std::string& out, const Document& doc, json::Escape escape) {
  json::Writer w(out, escape, json::Layout::Compact);
  w.BeginObject();
  for (const auto& [k, v] : doc) {
    w.Key(k);
    w.Write(v);
  }
  w.EndObject();
}

base::Status RewriteNumbers(json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Number: {
      // An integer in its shortest form is its own canonical text.
      if (v.number_text().size() <= kMaxPrecision &&
          internal::IsCanonicalInteger(v.number_text())) {
        return {};
      }
      auto text = internal::CanonicalNumber(v.number_text());
      if (!text) return std::unexpected(text.error());
      v = json::Value(json::Number{std::move(*text)});
      return {};
    }
    case json::Kind::Array:
      for (auto& e : v.as_array()) {
        if (auto st = RewriteNumbers(e); !st) return st;
      }
      return {};
    case json::Kind::Object:
      for (auto& [k, e] : v.as_object()) {
        if (auto st = RewriteNumbers(e); !st) return st;
      }
      return {};
    default:
      return {};
  }
}

}  // namespace

namespace internal {

base::Result<std::string> CanonicalNumber(std::string_view text) {
  std::string_view mantissa = text;
  std::int64_t exponent = 0;
  if (std::size_t e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    std::string_view digits = text.substr(e + 1);
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        exponent < -kMaxExponent || exponent > kMaxExponent) {
      return base::Fail("number exponent outside canonical limits");
    }
  }
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative || (!mantissa.empty() && mantissa[0] == '+')) mantissa.remove_prefix(1);
  std::string digits;  // every digit of the mantissa, the point left out
  std::int64_t fraction = 0;
  if (std::size_t point = mantissa.find('.'); point != std::string_view::npos) {
    fraction = static_cast<std::int64_t>(mantissa.size() - point - 1);
    digits.append(mantissa.substr(0, point));
    digits.append(mantissa.substr(point + 1));
  } else {
    digits.append(mantissa);
  }
  // The value is digits * 10^(exponent - fraction); `places` digits after the point
  // hold it exactly.
  std::int64_t places = fraction - exponent;
  if (places < 0) places = 0;
  if (static_cast<std::size_t>(places) > kMaxPrecision || text.size() > kMaxPrecision) {
    return base::Fail("number precision outside canonical limits");
  }
  if (exponent > fraction) digits.append(static_cast<std::size_t>(exponent - fraction), '0');
  std::string integer, frac;
  if (places > 0) {
    if (digits.size() < static_cast<std::size_t>(places)) {
      digits.insert(0, static_cast<std::size_t>(places) - digits.size(), '0');
    }
    integer = digits.substr(0, digits.size() - places);
    frac = digits.substr(digits.size() - places);
  } else {
    integer = std::move(digits);
  }
  std::size_t lead = integer.find_first_not_of('0');
  integer = lead == std::string::npos ? "0" : integer.substr(lead);
  std::size_t trail = frac.find_last_not_of('0');
  frac.resize(trail == std::string::npos ? 0 : trail + 1);
  std::string out;
  if (negative && !(integer == "0" && frac.empty())) out.push_back('-');
  out += integer;
  if (!frac.empty()) {
    out.push_back('.');
    out += frac;
  }
  return out;
}

}  // namespace internal

namespace {

// Hands text on to `out` until it would grow past `limit`.
class BoundedSink : public base::Sink {
 public:
  BoundedSink(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}
  bool Write(std::string_view data) override {
    if (out_.size() + data.size() > limit_) {
      over_ = true;
      return false;
    }
    out_.append(data);
    return true;
  }
  bool over() const { return over_; }

 private:
  std::string& out_;
  std::size_t limit_;
  bool over_ = false;
};

// The canonical form of the recipe whose compact printed text is `printed`.
base::Result<CanonicalForm> FromPrinted(std::string printed) {
  // The canonical text differs from this one only in escapes, numbers and references.
  const std::size_t expected = printed.size() + printed.size() / 8;
  auto decoded = Decode(printed);
  std::string().swap(printed);
  if (!decoded) return std::unexpected(decoded.error());
  Document& d = *decoded;

  auto refs = References(d, true);
  if (!refs) return std::unexpected(refs.error());
  if (!refs->empty()) {
    json::Array list;
    list.reserve(refs->size());
    for (const Reference& r : *refs) {
      json::Object o;
      o.emplace("ref", r.String());
      o.emplace("required", r.required);
      if (!r.alias.empty()) o.emplace("as", r.alias);
      list.emplace_back(std::move(o));
    }
    d.insert_or_assign("references", json::Value(std::move(list)));
  }

  for (auto& [k, v] : d) {
    if (auto st = RewriteNumbers(v); !st) return std::unexpected(st.error());
  }

  // The hash input is the domain tag, a zero byte and the form: the form is written
  // after them in one buffer, which then gives them up.
  CanonicalForm form;
  const std::size_t prefix = kDomainTag.size() + 1;
  form.bytes.reserve(prefix + expected);
  form.bytes.append(kDomainTag);
  form.bytes.push_back('\0');
  AppendDocument(form.bytes, d, json::Escape::Canonical);
  form.hash = "sha256:" + base::Sha256Hex(form.bytes);
  form.bytes.erase(0, prefix);
  return form;
}

}  // namespace

base::Result<CanonicalForm> Canonical(const Document& doc) {
  std::string printed;
  AppendDocument(printed, doc, json::Escape::Print);
  return FromPrinted(std::move(printed));
}

base::Result<CanonicalForm> Canonical(const json::TreeNode& doc) {
  // Printed in pieces that stop at the input limit of Decode, which refuses more
  // (with the message below), so that one large node is never printed whole.
  std::string printed;
  BoundedSink bounded(printed, kMaxInput);
  std::string piece;
  json::Writer w(piece, json::Escape::Print, json::Layout::Compact, &bounded);
  w.Write(doc);
  w.Flush();
  if (bounded.over()) {
    return base::Fail("/: input exceeds " + std::to_string(kMaxInput) + " bytes");
  }
  return FromPrinted(std::move(printed));
}

namespace {

// The version of either form of a document: its number "version", or 0.
template <class Doc>
std::int64_t VersionIn(const Doc& doc) {
  const auto* v = Member(doc, "version");
  if (!v || !v->is_number()) return 0;
  std::string_view t = v->number_text();
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return 0;
  return n;
}

template <class Doc>
std::string KeyOf(const Doc& doc) {
  std::string key;
  if (const auto* id = Member(doc, "id"); id && id->is_string()) key = id->as_string();
  key.push_back('@');
  key += std::to_string(VersionIn(doc));
  return key;
}

}  // namespace

std::int64_t Version(const Document& doc) { return VersionIn(doc); }
std::int64_t Version(const json::TreeNode& doc) { return VersionIn(doc); }
std::string Key(const Document& doc) { return KeyOf(doc); }
std::string Key(const json::TreeNode& doc) { return KeyOf(doc); }

}  // namespace tovo::recipe
