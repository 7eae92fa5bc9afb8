#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {
namespace {

namespace json = base::json;

// A recipe that passes the schema, in YAML, with `extra` appended at the top level.
std::string Yaml(std::string_view extra = "") {
  return "id: a\nversion: 1\nkind: pattern\nintent: x\n" + std::string(extra);
}

std::string Error(std::string_view input) {
  auto d = Decode(input);
  return d ? "<ok>" : d.error().text;
}

std::string Nested(std::string_view open, std::string_view inner, std::string_view close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Case {
  std::string input;
  std::string error;
};

TEST(Decode, WholeInputMessages) {
  const std::vector<Case> cases = {
      {std::string(kMaxInput + 1, ' '), "/: input exceeds 1048576 bytes"},
      {"id: \"\xff\"\n", "/: input must be UTF-8"},
      {"id: \xc0\xaf\n", "/: input must be UTF-8"},
      {"", "/: invalid YAML/JSON: EOF"},
      {"# only a comment\n\n", "/: invalid YAML/JSON: EOF"},
      {"\n\n   \n", "/: invalid YAML/JSON: EOF"},
      {"\t", "/: invalid YAML/JSON: EOF"},
      {"\t\n \t\r\n\t# c\n", "/: invalid YAML/JSON: EOF"},
      {"\xef\xbb\xbf\t\n", "/: invalid YAML/JSON: EOF"},
      {Yaml("---\nb: 2\n"), "/: exactly one document is required"},
      {"a: 1\n---\nb: 2\n", "/: exactly one document is required"},
      {"{\"a\":1}{\"b\":2}", "/: exactly one document is required"},
      {"{\"a\":1}\n{\"b\":2}\n", "/: exactly one document is required"},
      {"{\"a\":1}\nx\n", "/: exactly one document is required"},
      {"[1] [2]", "/: exactly one document is required"},
      {"{\"a\":1}\n]\n", "/: exactly one document is required"},
      {"{\"a\":1}}", "/: exactly one document is required"},
      {"[1, ]]]", "/: exactly one document is required"},
      {"# c\n[1, {\"\xc3\xa9\": 2}] ]", "/: exactly one document is required"},
      {"\"text\" \"more\"", "/: exactly one document is required"},
      {"'s' ]", "/: exactly one document is required"},
      {"\"s\"\nx: 1\n", "/: exactly one document is required"},
      {"[]", "/: recipe must be an object"},
      {"- a\n- b\n", "/: recipe must be an object"},
      {"5", "/: recipe must be an object"},
      {"\"text\"", "/: recipe must be an object"},
      {"null", "/: recipe must be an object"},
      {"---\n", "/: recipe must be an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.input), c.error) << c.input.substr(0, 40);
}

TEST(Decode, ParseErrorsCarryTheParserMessage) {
  for (std::string_view input :
       {"a: [1\n", "a: b: c\n", "{\"a\": 1", "a:\n\t- 1\n", "{\"a\": [1}", "{a: 1}: x: y\n"}) {
    std::string e = Error(input);
    EXPECT_TRUE(e.starts_with("/: invalid YAML/JSON: ")) << input << " -> " << e;
    EXPECT_GT(e.size(), std::string_view("/: invalid YAML/JSON: ").size()) << e;
  }
}

TEST(Decode, TreeWalkMessages) {
  // The walk stops at the first node deeper than 32, whatever lies inside it.
  std::string deep = "/example" + Repeat("/0", 32) + ": nesting exceeds 32";
  auto list = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += i ? ",t" : "t";
    return s + "]";
  };
  auto object = [](int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ",k" : "k") + std::to_string(i) + ": 1";
    return s + "}";
  };
  const std::vector<Case> cases = {
      // 31 lists around a number inside the one-item `example` list: the number lies at depth 32.
      {Yaml("example: [" + Nested("[", "1", "]", 31) + "]\n"), deep},
      {Yaml("example: " + Nested("[", "1", "]", 31) + "\n"), "<ok>"},
      {Yaml("example: " + Nested("[", "1", "]", 32) + "\n"),
       "/example" + Repeat("/0", 32) + ": nesting exceeds 32"},
      {Yaml("example: [" + Nested("[", "{a: 1}", "]", 40) + "]\n"), deep},
      {Yaml("title: &t x\n"), "/title: YAML anchors and aliases are unsupported"},
      {Yaml("title: &t x\nrule: *t\n"), "/title: YAML anchors and aliases are unsupported"},
      {Yaml("extensions: {a: &l [1]}\n"),
       "/extensions/a: YAML anchors and aliases are unsupported"},
      {"&r {id: a}", ": YAML anchors and aliases are unsupported"},
      {"*r", ": YAML anchors and aliases are unsupported"},
      {Yaml("tags: " + list(257) + "\n"), "/tags: array exceeds 256 items"},
      {Yaml("tags: " + list(256) + "\n"), "<ok>"},
      // Counted before the items, and before the schema's own smaller limit.
      {Yaml("references: " + list(257) + "\n"), "/references: array exceeds 256 items"},
      // Every step before the walk still runs on a document with an oversized list.
      {Yaml("tags: " + list(300) + "\n---\nb: 1\n"), "/: exactly one document is required"},
      {Yaml("tags: " + list(300) + "\nrule: [a\n"), "<parse>"},
      {Yaml("extensions: " + object(257) + "\n"), "/extensions: object exceeds 256 keys"},
      {Yaml("extensions: " + object(256) + "\n"), "<ok>"},
      {Yaml("5: x\n"), ": object keys must be strings"},
      {Yaml("true: x\n"), ": object keys must be strings"},
      {Yaml("null: x\n"), ": object keys must be strings"},
      {Yaml("~: x\n"), ": object keys must be strings"},
      {Yaml("<<: {b: 1}\n"), ": object keys must be strings"},
      {Yaml("2024-05-01: x\n"), ": object keys must be strings"},
      {Yaml("!!int x: y\n"), ": object keys must be strings"},
      {Yaml("? [a]\n: x\n"), ": object keys must be strings"},
      {Yaml("? {a: 1}\n: x\n"), ": object keys must be strings"},
      {Yaml("extensions:\n  k: &k 1\n  *k : 2\n"),
       "/extensions/k: YAML anchors and aliases are unsupported"},
      // A key is no value: only its kind and tag are looked at.
      {Yaml("&k title: t\n*k : 2\n"), ": object keys must be strings"},
      {Yaml("extensions: {1.5: x}\n"), "/extensions: object keys must be strings"},
      {Yaml("extensions: {\"5\": x, '1.5': y, !!str true: z, !!str null: w}\n"), "<ok>"},
      {Yaml("a/b~c: 1\na/b~c: 2\n"), "/a~1b~0c: duplicate key"},
      {"{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"intent\":\"x\",\"id\":\"b\"}",
       "/id: duplicate key"},
      {Yaml("extensions: {a: {b: 1, b: 2}}\n"), "/extensions/a/b: duplicate key"},
      // Depth first in reading order: the first offending node is the one reported.
      {Yaml("extensions: {a: +1, b: &x 1}\n"), "/extensions/a: noncanonical integer"},
      {Yaml("extensions: {b: &x 1, a: +1}\n"),
       "/extensions/b: YAML anchors and aliases are unsupported"},
      {"version: +3\nid: a\nkind: pattern\nintent: x\n", "/version: noncanonical integer"},
  };
  for (const auto& c : cases) {
    std::string e = Error(c.input);
    if (c.error == "<parse>") {
      EXPECT_TRUE(e.starts_with("/: invalid YAML/JSON: ")) << e;
    } else {
      EXPECT_EQ(e, c.error) << c.input.substr(0, 120);
    }
  }
}

// One row of the resolved-tag table: the scalar as written under /extensions/v and what
// it becomes (a JSON rendering) or the reason it fails.
struct ScalarCase {
  std::string written;
  std::string result;
};

TEST(Decode, ResolvedTagTable) {
  const std::vector<ScalarCase> cases = {
      // !!bool
      {"true", "true"},
      {"True", "true"},
      {"TRUE", "true"},
      {"false", "false"},
      {"False", "false"},
      {"FALSE", "false"},
      // !!null
      {"", "null"},
      {"~", "null"},
      {"null", "null"},
      {"Null", "null"},
      {"NULL", "null"},
      // !!float words
      {".inf", "noncanonical number"},
      {".Inf", "noncanonical number"},
      {".INF", "noncanonical number"},
      {"+.inf", "noncanonical number"},
      {"-.inf", "noncanonical number"},
      {".nan", "noncanonical number"},
      {".NaN", "noncanonical number"},
      {".NAN", "noncanonical number"},
      // !!merge
      {"<<", "unsupported scalar tag"},
      // !!timestamp stays the text written
      {"2024-05-01", "\"2024-05-01\""},
      {"2024-05-01T10:00:00Z", "\"2024-05-01T10:00:00Z\""},
      {"2024-5-1", "\"2024-5-1\""},
      {"2024-05-01 10:00:00", "\"2024-05-01 10:00:00\""},
      // !!int: only the canonical decimal spelling passes
      {"0", "0"},
      {"5", "5"},
      {"-5", "-5"},
      {"9223372036854775807", "9223372036854775807"},
      {"+5", "noncanonical integer"},
      {"007", "noncanonical integer"},
      {"0x1F", "noncanonical integer"},
      {"0X1f", "noncanonical integer"},
      {"0o17", "noncanonical integer"},
      {"0b101", "noncanonical integer"},
      {"1_000", "noncanonical integer"},
      {"-0", "noncanonical integer"},
      {"00", "noncanonical integer"},
      // too large for 64 bits: read as a float, digits unchanged
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      // !!float: JSON spelling within double range
      {"-0.0", "-0.0"},
      {"1.50", "1.50"},
      {"1e5", "1e5"},
      {"1E+2", "1E+2"},
      {"3.0", "3.0"},
      {"1e-309", "1e-309"},
      {"2.5e-400", "2.5e-400"},
      {".5", "noncanonical number"},
      {"+1.5", "noncanonical number"},
      {"1.", "noncanonical number"},
      {"08", "noncanonical number"},
      {"1e400", "noncanonical number"},
      {"-1e400", "noncanonical number"},
      {"1_0.5", "noncanonical number"},
      // !!str: everything else
      {"yes", "\"yes\""},
      {"no", "\"no\""},
      {"on", "\"on\""},
      {"off", "\"off\""},
      {"12:30", "\"12:30\""},
      {"NaN", "\"NaN\""},
      {"inf", "\"inf\""},
      {"_1", "\"_1\""},
      {"0x", "\"0x\""},
      {"2024-13-01", "\"2024-13-01\""},
      {"1.2.3", "\"1.2.3\""},
      // quoted and block scalars are strings whatever they spell
      {"\"true\"", "\"true\""},
      {"'null'", "\"null\""},
      {"'5'", "\"5\""},
      {"\"+5\"", "\"+5\""},
      {"|-\n    007", "\"007\""},
      // explicit tags keep their tag; the long form counts as the short one
      {"!!str 5", "\"5\""},
      {"!!str", "\"\""},
      {"!<tag:yaml.org,2002:str> 5", "\"5\""},
      {"!!int \"5\"", "5"},
      {"!!int 05", "noncanonical integer"},
      {"!!float \"1.5\"", "1.5"},
      {"!!float 1", "1"},
      {"!!float .5", "noncanonical number"},
      {"!!bool yes", "false"},
      {"!!bool \"TRUE\"", "true"},
      {"!!null x", "null"},
      {"!!timestamp x", "\"x\""},
      {"!thing x", "unsupported scalar tag"},
      {"!!binary aGk=", "unsupported scalar tag"},
      {"!!merge x", "unsupported scalar tag"},
  };
  for (const auto& c : cases) {
    auto d = Decode(Yaml("extensions:\n  v: " + c.written + "\n"));
    std::string got;
    if (d) {
      got = json::Write(d->at("extensions").as_object().at("v"), json::Escape::Print,
                        json::Layout::Compact);
    } else {
      std::string_view e = d.error().text;
      EXPECT_TRUE(e.starts_with("/extensions/v: ")) << e;
      got = e.substr(std::string_view("/extensions/v: ").size());
    }
    EXPECT_EQ(got, c.result) << c.written;
  }
}

TEST(Decode, JsonTakesTheSameRoad) {
  auto d = Decode(
      "{\"id\":\"a\",\"version\":3.0,\"kind\":\"pattern\",\"intent\":\"x\",\"extensions\":"
      "{\"n\":-0.0,\"big\":123456789012345678901234567890,\"t\":true,\"z\":null,\"s\":"
      "\"\\u00e9\\t\"}}");
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("version"), json::Value(json::Number{"3.0"}));
  const auto& ext = d->at("extensions").as_object();
  EXPECT_EQ(ext.at("n"), json::Value(json::Number{"-0.0"}));
  EXPECT_EQ(ext.at("big"), json::Value(json::Number{"123456789012345678901234567890"}));
  EXPECT_EQ(ext.at("t"), json::Value(true));
  EXPECT_TRUE(ext.at("z").is_null());
  EXPECT_EQ(ext.at("s"), json::Value("\xc3\xa9\t"));
  EXPECT_EQ(Error("{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"intent\":\"x\","
                  "\"extensions\":{\"n\":-0}}"),
            "/extensions/n: noncanonical integer");
}

TEST(Decode, JsonSurrogatePairEscapes) {
  // What JSON writers that escape non-ASCII text produce for U+1F600.
  auto d =
      Decode(R"({"id":"a","version":1,"kind":"pattern","intent":"x","title":"\ud83d\ude00 ok"})");
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("title").as_string(), "\xf0\x9f\x98\x80 ok");
  // An unpaired surrogate is refused by the parser.
  EXPECT_TRUE(Error(R"({"id":"a","version":1,"kind":"pattern","intent":"x","title":"\ud83d"})")
                  .starts_with("/: invalid YAML/JSON: "));
}

TEST(Decode, NormalisesShorthandForms) {
  auto d = Decode(
      "id: a\nversion: 1\nkind: pattern\nintent: why\n"
      "references: [b, {ref: c, as: cc}]\n"
      "gotchas: [p, {problem: q, cause: r}]\n");
  ASSERT_TRUE(d) << d.error().text;
  auto expected = json::Read(
      "{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"schema_version\":1,"
      "\"intent\":{\"description\":\"why\"},"
      "\"references\":[{\"ref\":\"b\"},{\"ref\":\"c\",\"as\":\"cc\"}],"
      "\"gotchas\":[{\"problem\":\"p\"},{\"problem\":\"q\",\"cause\":\"r\"}]}");
  ASSERT_TRUE(expected);
  EXPECT_EQ(json::Value(*d), *expected);

  // A given schema_version and an intent object stay as written.
  auto kept =
      Decode("id: a\nversion: 1\nkind: pattern\nschema_version: 1.0\nintent: {description: d}\n");
  ASSERT_TRUE(kept) << kept.error().text;
  EXPECT_EQ(kept->at("schema_version"), json::Value(json::Number{"1.0"}));
  EXPECT_EQ(kept->at("intent").as_object().at("description"), json::Value("d"));
}

TEST(Decode, BorderlineMembers) {
  auto required = [](std::string_view written) {
    auto d = Decode(Yaml("references:\n  - {ref: b, required: " + std::string(written) + "}\n"));
    if (!d) return d.error().text;
    return json::Write(d->at("references").as_array()[0].as_object().at("required"),
                       json::Escape::Print, json::Layout::Compact);
  };
  EXPECT_EQ(required("True"), "true");
  EXPECT_EQ(required("TRUE"), "true");
  EXPECT_EQ(required("false"), "false");
  EXPECT_TRUE(required("yes").starts_with("jsonschema: '/references/0/required'"))
      << required("yes");

  auto d = Decode(Yaml("generated_at: 2024-05-01\n"));
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("generated_at"), json::Value("2024-05-01"));
}

TEST(Decode, SchemaViolationIsTheValidatorsLine) {
  EXPECT_EQ(Error("id: a\nversion: 1\nkind: pattern\n"),
            "jsonschema: '' does not validate with " + std::string(kSchemaId) +
                "#/anyOf/0/required: missing properties: 'intent'");
  EXPECT_EQ(Error(Yaml("version2: 1\n")).substr(0, 16), "jsonschema: '' d");
}

// Inputs built to be expensive: each must end quickly with the right answer.
TEST(Decode, HostileInputs) {
  // The deepest nesting that fits the limit, as flow lists, never closed.
  std::string open(kMaxInput, '[');
  std::string e = Error(open);
  EXPECT_TRUE(e.ends_with(": nesting exceeds 32")) << e.substr(0, 200);
  EXPECT_TRUE(e.starts_with(Repeat("/0", 33) + ":")) << e.substr(0, 200);

  // Closed JSON nesting and YAML block nesting.
  int levels = static_cast<int>(kMaxInput / 8);
  e = Error("{\"example\":" + Nested("[", "1", "]", levels) + "}");
  EXPECT_TRUE(e.ends_with(": nesting exceeds 32")) << e.substr(0, 200);
  e = Error("example:\n" + Repeat("- ", levels) + "1\n");
  EXPECT_TRUE(e.ends_with(": nesting exceeds 32")) << e.substr(0, 200);
  e = Error(Nested("{a: ", "1", "}", levels));
  EXPECT_EQ(e, Repeat("/a", 33) + ": nesting exceeds 32");

  // 256 lists of 256 items pass; one list of half a million items fails at once.
  std::string lists = "extensions:\n";
  for (int i = 0; i < 256; ++i) {
    lists += "  l" + std::to_string(i) + ": [";
    for (int j = 0; j < 256; ++j) lists += j ? ",1" : "1";
    lists += "]\n";
  }
  EXPECT_EQ(Error(Yaml(lists)), "<ok>");
  std::string flat = "[1";
  while (flat.size() + 20 < kMaxInput) flat += ",1";
  EXPECT_EQ(Error("{\"example\":" + flat + "]}"), "/example: array exceeds 256 items");

  // One string of nearly 1 MiB, plain and quoted.
  std::string big(kMaxInput - 2000, 'x');
  auto d = Decode(Yaml("extensions:\n  s: " + big + "\n  q: \"" + big.substr(0, 1000) + "\"\n"));
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("extensions").as_object().at("s").as_string().size(), big.size());

  // The same key twice at every level: the innermost repetition is read first.
  std::string dup = "1";
  for (int i = 0; i < 30; ++i) dup = "{\"k\":" + dup + ",\"k\":1}";
  e = Error("{\"extensions\":" + dup + "}");
  EXPECT_EQ(e, "/extensions" + Repeat("/k", 30) + ": duplicate key");
}

// Files on which the former YAML parser crashed (in its error reporting, or when torn
// down after an error) or leaked (which the sanitizer build reports).
TEST(Decode, FilesThatBrokeTheFormerParser) {
  const std::vector<Case> cases = {
      {"segv-1.yaml", "/: invalid YAML/JSON: "},
      {"segv-2.yaml", "/: invalid YAML/JSON: "},
      {"run-after-list.yaml", "/: exactly one document is required"},
      {"leak-quotes.yaml", "/: recipe must be an object"},
      {"destroy-after-tab.yaml", "/: invalid YAML/JSON: "},
  };
  for (const auto& c : cases) {
    std::ifstream in(std::string(TOVO_SOURCE_DIR) + "/tests/data/yaml-crash/" + c.input,
                     std::ios::binary);
    ASSERT_TRUE(in) << c.input;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 20u) << c.input;
    EXPECT_TRUE(Error(bytes).starts_with(c.error)) << c.input << " -> " << Error(bytes);
  }
}

// A long run of blanks after a closed flow collection. The former parser took time
// quadratic in the run (about 10 s for 128 KiB, minutes for 1 MiB); these runs fill
// the whole input limit, in JSON and in YAML flow and block styles.
TEST(Decode, BlankRunsAfterAFlowCollection) {
  auto fill = [](std::string head, char blank, std::string tail = "") {
    head.append(kMaxInput - head.size() - tail.size(), blank);
    return head + tail;
  };
  const std::string json = R"({"id":"a","version":1,"kind":"pattern","intent":"x"})";
  const std::vector<Case> cases = {
      {fill(json, ' '), "<ok>"},
      {fill(json, '\n'), "<ok>"},
      {fill(json, '\t'), "<ok>"},
      {fill("{id: a, version: 1, kind: pattern, intent: x}", ' '), "<ok>"},
      {fill(Yaml("tags: [a]"), ' ', "\n"), "<ok>"},
      {fill(Yaml("tags: [a"), ' ', "]\n"), "<ok>"},
      {fill("{}", ' '), "jsonschema: '' does not validate with " + std::string(kSchemaId) +
                            "#/required: missing properties: 'id', 'version', 'kind'"},
      {fill("{id: a}", ' ', "x"), "/: exactly one document is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(c.input), c.error) << c.input.substr(0, 60);
}

// Reading stops at 64 levels of nesting, where the walk is bound to fail anyway;
// below that every byte is read, so a fault at the end is still found.
TEST(Decode, ReadingStopsPastSixtyFourLevels) {
  const std::string deep = "/example" + Repeat("/0", 32) + ": nesting exceeds 32";
  const std::vector<Case> cases = {
      {Yaml("example: " + Nested("[", "1", "]", 62) + "\n"), deep},
      {Yaml("example: " + Nested("[", "1", "]", 62) + "\n]"), "<parse>"},
      {Yaml("example: " + Nested("[", "1", "]", 62) + "\n---\n"),
       "/: exactly one document is required"},
      {Yaml("example: " + Nested("[", "1", "]", 64) + "\n]"), deep},
      // Many nests just inside the stop: every one is parsed, none is recorded past the first.
      {Yaml("example: [" + Repeat(Nested("[", "", "]", 60) + ",", 1000) + "1]\n"), deep},
      {Yaml("example: [" + Repeat(Nested("[", "", "]", 60) + ",", 1000) + "1]\n@"), "<parse>"},
  };
  for (const auto& c : cases) {
    std::string e = Error(c.input);
    if (c.error == "<parse>") {
      EXPECT_TRUE(e.starts_with("/: invalid YAML/JSON: ")) << e;
    } else {
      EXPECT_EQ(e, c.error) << c.input.substr(0, 120);
    }
  }
}

// Characters that YAML 1.2 reads as text: NEL, LS and PS anywhere, DEL, the C1
// controls and U+FFFE/U+FFFF inside quoted scalars only.
TEST(Decode, CharactersThatAreTextInYaml12) {
  const std::string nel = "\xc2\x85", ls = "\xe2\x80\xa8", ps = "\xe2\x80\xa9", del = "\x7f",
                    csi = "\xc2\x9b", nonchar = "\xef\xbf\xbe", pua = "\xf3\xb0\x80\x80";
  const std::vector<ScalarCase> cases = {
      {"a" + nel + "b", "a" + nel + "b"},
      {"a " + ls + " b", "a " + ls + " b"},
      {"\"a " + ps + " b\"", "a " + ps + " b"},
      {"\"a " + nel + " b\"", "a " + nel + " b"},
      {"'" + del + csi + nonchar + "'", del + csi + nonchar},
      {"\"" + del + "\\x7f\"", del + del},
      {"|-\n    one" + nel + "two", "one" + nel + "two"},
      {"x # note" + nel, "x"},
      // Supplementary characters, written or escaped, are not taken for stand-ins.
      {"\"" + pua + "\\U000F0001" + nel + "\"", pua + "\xf3\xb0\x80\x81" + nel},
      {pua + nel + "\\U000F0002", pua + nel + "\\U000F0002"},
      {"a" + del, "<parse>"},
      {"a" + csi, "<parse>"},
      {"|\n    a" + nonchar, "<parse>"},
      {"x # " + del, "<parse>"},
  };
  for (const auto& c : cases) {
    auto d = Decode(Yaml("extensions:\n  v: " + c.written + "\n"));
    if (c.result == "<parse>") {
      EXPECT_TRUE(!d && d.error().text.starts_with("/: invalid YAML/JSON: ")) << c.written;
      continue;
    }
    ASSERT_TRUE(d) << c.written << " -> " << d.error().text;
    EXPECT_EQ(d->at("extensions").as_object().at("v").as_string(), c.result) << c.written;
  }
  // The same characters in JSON strings.
  auto d = Decode(R"({"id":"a","version":1,"kind":"pattern","intent":"x","title":")" + del + nel +
                  ls + nonchar + "\"}");
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("title").as_string(), del + nel + ls + nonchar);
}

// A surrogate pair escape names one character inside double quotes; elsewhere it is
// the text written.
TEST(Decode, SurrogatePairEscapesInYaml) {
  const std::string grin = "\xf0\x9f\x98\x80";
  const std::vector<ScalarCase> cases = {
      {R"("\ud83d\ude00")", grin},
      {R"("a \uD83D\uDE00 \ud83d\ude00 b")", "a " + grin + " " + grin + " b"},
      {R"("\\\ud83d\ude00")", "\\" + grin},
      {R"('\ud83d\ude00')", R"(\ud83d\ude00)"},
      {R"(a\ud83d\ude00\\ud83d\ude00)", R"(a\ud83d\ude00\\ud83d\ude00)"},
      {"|-\n    \\ud83d\\ude00", R"(\ud83d\ude00)"},
      {R"("\U0001F600" '\ud83d\ude00')", "<parse>"},
      {R"("\\ud83d\ude00")", "<parse>"},
      {R"("\ud83d")", "<parse>"},
      {R"("\ude00\ud83d")", "<parse>"},
  };
  for (const auto& c : cases) {
    auto d = Decode(Yaml("extensions:\n  v: " + c.written + "\n"));
    if (c.result == "<parse>") {
      EXPECT_TRUE(!d && d.error().text.starts_with("/: invalid YAML/JSON: ")) << c.written;
      continue;
    }
    ASSERT_TRUE(d) << c.written << " -> " << d.error().text;
    EXPECT_EQ(d->at("extensions").as_object().at("v").as_string(), c.result) << c.written;
  }
  // JSON with a pair and a fault that the walk names goes the YAML road, which names it.
  EXPECT_EQ(Error(R"({"id":"a","version":1,"kind":"pattern","intent":"x","title":"\ud83d\ude00",)"
                  R"("extensions":{"n":-0}})"),
            "/extensions/n: noncanonical integer");
  // A byte order mark before a block mapping.
  EXPECT_EQ(Error("\xef\xbb\xbf" + Yaml()), "<ok>");
}

// JSON is read as YAML 1.2 reads it, also where a YAML 1.1 reader would not: a member
// name longer than 1,024 characters, a colon on the line after its name.
TEST(Decode, JsonBeyondYaml11) {
  std::string name(1100, 'k');
  auto d = Decode(R"({"id":"a","version":1,"kind":"pattern","intent":"x","extensions":{")" + name +
                  "\"\n:\n1}}");
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_EQ(d->at("extensions").as_object().at(name), json::Value(json::Number{"1"}));
}

// A JSON recipe takes the JSON road; with a comment line after it, the same text takes
// the YAML road. Both give the same document for member names around and far past the
// length at which a YAML implicit key ends.
TEST(Decode, LongMemberNamesOnBothRoads) {
  for (std::size_t length : {1023u, 1024u, 1025u, 4096u, 100000u}) {
    const std::string name(length, 'k');
    const std::string json = R"({"id":"a","version":1,"kind":"pattern","intent":"x",)"
                             R"("extensions":{")" +
                             name + R"(":1,"b":[")" + name + R"("]}})";
    auto by_json = Decode(json);
    ASSERT_TRUE(by_json) << length << ": " << by_json.error().text;
    auto by_yaml = Decode(json + "\n# a comment\n");
    ASSERT_TRUE(by_yaml) << length << ": " << by_yaml.error().text;
    EXPECT_EQ(*by_json, *by_yaml) << length;
    EXPECT_EQ(by_yaml->at("extensions").as_object().at(name), json::Value(json::Number{"1"}));
  }
}

// What YAML 1.2 reads differently from YAML 1.1, each under a free-form member of a
// valid recipe: the value, as compact JSON, or "<parse>" for a parse error.
TEST(Decode, ReadsYaml12) {
  const std::vector<ScalarCase> cases = {
      // A flow scalar may begin with "?", "-" or ":".
      {"extensions: {k: [?x]}\n", R"({"k":["?x"]})"},
      {"extensions: { ?foo: bar }\n", R"({"?foo":"bar"})"},
      {"extensions: {l: [-x, :y, a:b]}\n", R"({"l":["-x",":y","a:b"]})"},
      // A block scalar's last line of white space ends at the end of the text as at a
      // line break; a last line of text ends with its text.
      {"extensions:\n  s: |\n    x\n     ", R"({"s":"x\n \n"})"},
      {"extensions:\n  s: |+\n    x\n   ", R"({"s":"x\n\n"})"},
      {"extensions:\n  s: |\n    x", R"({"s":"x"})"},
      {"extensions:\n  s: |+\n    x", R"({"s":"x"})"},
      {"extensions:\n  s: |+\n", R"({"s":""})"},
      {"extensions:\n  s: |+\n    x\n  \n", R"({"s":"x\n\n"})"},
      {"extensions:\n  s: |-\n    x\n", R"({"s":"x"})"},
      // Tabs separate tokens and fill blank lines.
      {"tags:\n-\tgo\n", R"(["go"])"},
      {"extensions:\n  a: 1\n\t\n  b: 2\n", R"({"a":1,"b":2})"},
      {"extensions: {a:\t1}\n", R"({"a":1})"},
      // Flow mappings: ":" on the next line, omitted values, keys over several lines.
      {"extensions: {\"a\"\n  : 1}\n", R"({"a":1})"},
      {"extensions: {a\n  : 1}\n", R"({"a":1})"},
      {"extensions: {a: , b:}\n", R"({"a":null,"b":null})"},
      {"extensions: {multi\n  line: 1}\n", R"({"multi line":1})"},
      {"extensions: {\"a\":b}\n", R"({"a":"b"})"},
      {"extensions: {l: [\"a\":b]}\n", R"({"l":[{"a":"b"}]})"},
      // Invalid YAML that a YAML 1.1 reader took.
      {"extensions: {k: \"value\"# c}\n", "<parse>"},
      {"tags: [a, b, c, ]#x\n", "<parse>"},
      {"tags: [-]\n", "<parse>"},
      {"tags:\n\t- a\n", "<parse>"},
      {"extensions:\n  a: \"b\n\tc\"\n", "<parse>"},
  };
  for (const auto& c : cases) {
    auto d = Decode(Yaml(c.written));
    if (c.result == "<parse>") {
      EXPECT_TRUE(!d && d.error().text.starts_with("/: invalid YAML/JSON: "))
          << c.written << " -> " << (d ? "<ok>" : d.error().text);
      continue;
    }
    ASSERT_TRUE(d) << c.written << " -> " << d.error().text;
    const std::string member = c.written.starts_with("tags") ? "tags" : "extensions";
    EXPECT_EQ(json::Write(d->at(member), json::Escape::Print, json::Layout::Compact), c.result)
        << c.written;
  }

  // Whole files: a reserved directive, a top-level block scalar at column 0, a file of
  // only document end markers.
  EXPECT_EQ(Error("%FUTURE reserved\n---\n" + Yaml()), "<ok>");
  EXPECT_EQ(Error("%YAML 1.2\n---\n" + Yaml()), "<ok>");
  EXPECT_EQ(Error("--- |\nfoo\n"), "/: recipe must be an object");
  EXPECT_EQ(Error("...\n"), "/: invalid YAML/JSON: EOF");
  EXPECT_EQ(Error("...\n...\n# c\n"), "/: invalid YAML/JSON: EOF");
}

}  // namespace
}  // namespace tovo::recipe
