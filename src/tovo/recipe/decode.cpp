// Decode: one YAML 1.2 (or JSON) document into a checked, normalised recipe.
//
// JSON text that already meets every rule is read by the JSON tokenizer; anything
// else goes the YAML road: the event reader builds a flat node list, and the tree
// walk here applies the depth, size, key and scalar rules to it, building values only
// for what passes.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/utf8.h"
#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"
#include "tovo/recipe/yaml_events.h"

namespace tovo::recipe {

namespace json = base::json;
using internal::kMaxDepth;
using internal::kMaxItems;
using internal::kMaxKeys;
using internal::Tag;
using internal::YamlNode;
using internal::YamlNodeType;

namespace {

Tag ResolvedTag(const YamlNode& n) {
  if (n.tagged) return n.tag;
  return n.plain ? internal::ResolvePlain(n.text) : Tag::Str;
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
  explicit Walker(std::vector<YamlNode>& nodes) : nodes_(nodes) {}

  base::Result<json::Value> Run() {
    if (nodes_.empty()) return base::Fail("/: invalid YAML/JSON: EOF");
    std::string pointer;
    return Convert(0, pointer, 0);
  }

 private:
  base::Result<json::Value> Convert(std::size_t i, std::string& p, std::size_t depth) {
    YamlNode& n = nodes_[i];
    if (depth > kMaxDepth) return Fail(p, "nesting exceeds 32");
    if (n.anchored || n.type == YamlNodeType::Alias) {
      return Fail(p, "YAML anchors and aliases are unsupported");
    }
    switch (n.type) {
      case YamlNodeType::Sequence: {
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
      case YamlNodeType::Mapping: {
        if (n.oversized || n.count / 2 > kMaxKeys) return Fail(p, "object exceeds 256 keys");
        json::Object members;
        std::size_t size = p.size();
        std::size_t child = i + 1;
        for (std::uint32_t k = 0; k < n.count; k += 2) {
          YamlNode& key = nodes_[child];
          if (key.type != YamlNodeType::Scalar || ResolvedTag(key) != Tag::Str) {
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
      case YamlNodeType::Scalar:
        return Scalar(n, p);
      case YamlNodeType::Alias:
        break;
    }
    return Fail(p, "YAML anchors and aliases are unsupported");
  }

  static base::Result<json::Value> Scalar(YamlNode& n, const std::string& p) {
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

  std::vector<YamlNode>& nodes_;
};

// ---- The JSON road ----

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

// A quick look, before values are built, at whether no list or object of the text
// (read as JSON) holds more entries than the walk allows: quoted text is skipped, and
// the separators of each open collection are counted.
bool WithinEntryLimits(std::string_view s) {
  std::vector<std::uint32_t> commas;
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '[':
      case '{':
        if (commas.size() > kMaxDepth + 1) return false;
        commas.push_back(0);
        break;
      case ']':
      case '}':
        if (!commas.empty()) commas.pop_back();
        break;
      case ',':
        if (!commas.empty() && ++commas.back() >= std::max(kMaxItems, kMaxKeys)) return false;
        break;
      case '"':
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\') ++i;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

// JSON text is YAML, and for JSON that meets the walk both roads give the same value;
// the tokenizer is much the faster. Everything else (YAML, a repeated key, a fault
// the walk names, text after the value) goes the YAML road.
std::optional<json::Value> ReadJson(std::string_view text) {
  if (!WithinEntryLimits(text)) return std::nullopt;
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
  std::vector<YamlNode> nodes;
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

namespace internal {

base::Result<json::Value> DecodeValue(std::string_view bytes, Roads roads) {
  if (auto st = CheckInput(bytes); !st) return std::unexpected(st.error());
  if (roads == Roads::Both) {
    if (auto fast = ReadJson(bytes)) return std::move(*fast);
  }
  return ReadTree(bytes);
}

}  // namespace internal

base::Result<Document> Decode(std::string_view bytes) {
  auto value = internal::DecodeValue(bytes, internal::Roads::Both);
  if (!value) return std::unexpected(value.error());
  return Finish(std::move(*value));
}

}  // namespace tovo::recipe
