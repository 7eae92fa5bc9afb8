// Agreement with ajv: a generated corpus of recipe documents, valid and invalid near
// each rule of the schema, must be accepted or refused alike by ajv and by our validator.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {
namespace {

namespace fs = std::filesystem;

// Pinned npm manifest for the interop tools; the test reads its dependencies.ajv string and needs
// the installed ajv package's own version to equal it exactly, so the pin must be an exact version
// rather than a range.
const fs::path kPins = fs::path(TOVO_SOURCE_DIR) / "tests" / "interop" / "package.json";
// The node scripts and a link to the installed packages (scripts/interop-deps.sh).
const fs::path kInterop = TOVO_INTEROP_DIR;

// ---- Corpus ----

using Members = std::vector<std::pair<std::string, std::string>>;  // name, JSON text

// Joins members into one JSON object text in their current order, inserting names unescaped and
// values verbatim; no members gives "{}". For example, {{"id","\"a\""},{"version","1"}} becomes
// {"id":"a","version":1}.
std::string Render(const Members& m) {
  std::string out = "{";
  for (std::size_t i = 0; i < m.size(); ++i) {
    out += (i ? ",\"" : "\"") + m[i].first + "\":" + m[i].second;
  }
  return out + "}";
}

// Takes its own copy, so the shared base is never changed. A member already present keeps its
// position and only its value is replaced, so a document never holds a name twice; the test parses
// with duplicates refused and would fail on one.
Members With(Members m, const std::string& name, const std::string& value) {
  for (auto& [k, v] : m) {
    if (k == name) {
      v = value;
      return m;
    }
  }
  m.emplace_back(name, value);
  return m;
}

// Removes every member of that name; an absent name leaves the copy unchanged.
Members Without(Members m, const std::string& name) {
  std::erase_if(m, [&](const auto& kv) { return kv.first == name; });
  return m;
}

std::string Str(const std::string& s) { return "\"" + s + "\""; }

// Yields the empty string when n is 0.
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// List("1", 3) is "[1,1,1]" and n of 0 gives "[]"; the item is inserted as raw JSON text.
std::string List(const std::string& item, std::size_t n) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
  return out + "]";
}

// Flattens in order and keeps repeats, so a value listed twice becomes two documents.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every returned string is one complete JSON document. Each member value is tried on an otherwise
// valid document, and a few extra documents cover required members, the root alternatives and
// unknown names. No document contains a raw newline, which lets the corpus be written one document
// per line.
std::vector<std::string> Corpus() {
  // Repeating this 65536 or 65537 times gives counts that sit on either side of a 65536 length
  // bound only if length is counted in code points; in UTF-16 units both counts are over it.
  const std::string emoji = "\\ud83d\\ude00";  // one code point, two UTF-16 units
  // Appended to the values of every member, so each member is also tried with null, a boolean, an
  // integer and a fraction.
  const std::vector<std::string> wrong = {"null", "true", "0", "1.5"};
  // The 65536 and 65537 repeats straddle the maxLength 65536 that title carries in schema_test,
  // with the emoji copies checking how length is counted.
  const std::vector<std::string> text = {Str(""),
                                         Str("x"),
                                         Str("\\u00e9"),
                                         Str(emoji),
                                         Str(Repeat("x", 65536)),
                                         Str(Repeat("x", 65537)),
                                         Str(Repeat(emoji, 65536)),
                                         Str(Repeat(emoji, 65537)),
                                         "{}",
                                         "[]",
                                         "[\"x\"]",
                                         "null",
                                         "7"};
  // Kept short for members whose length bounds are not probed here.
  const std::vector<std::string> short_text = {Str(""), Str("x"), "1", "null", "{}", "[]"};
  // Empty and non-empty objects and arrays, with scalars, for members that must be non-empty.
  const std::vector<std::string> non_empty = {"{}",     "{\"a\":1}", "{\"a\":null}", "[]", "[{}]",
                                              Str("x"), "1",         "null"};
  // Objects with and without content, against other types.
  const std::vector<std::string> object = {"{}", "{\"a\":[1,{}]}", "[]", Str("x"), "null", "false"};
  // Arrays of 256 and 257 strings straddle the 256-item maxItems that schema_test shows for tags;
  // the rest mix item types and non-array values.
  const std::vector<std::string> texts = {"[]",
                                          "[\"x\"]",
                                          "[\"\"]",
                                          "[1]",
                                          "[null]",
                                          "[\"x\",{}]",
                                          "[[\"x\"]]",
                                          List(Str("x"), 256),
                                          List(Str("x"), 257),
                                          "{}",
                                          "{\"a\":\"x\"}",
                                          Str("x"),
                                          "null"};
  // Mixes string and object items, empty items and nested arrays, again at 256 and 257 items.
  const std::vector<std::string> texts_or_objects = {"[]",
                                                     "[\"x\"]",
                                                     "[{}]",
                                                     "[{\"a\":1}]",
                                                     "[\"\"]",
                                                     "[1]",
                                                     "[[]]",
                                                     "[null]",
                                                     "[\"x\",{\"b\":[]}]",
                                                     List("{\"a\":1}", 256),
                                                     List(Str("x"), 257),
                                                     Str("x"),
                                                     "null"};
  // Adds two non-empty objects to the short texts for members that take a string or an object.
  const auto text_or_obj = Concat({short_text, {"{\"a\":1}", "{\"a\":{}}"}});

  // Wraps each item into a one-element array so the item's own rules decide the verdict.
  auto objects = [](std::vector<std::string> items) {
    for (auto& i : items) i = "[" + i + "]";
    return items;
  };

  // A valid document: intent satisfies a root alternative, so replacing any single member tests
  // only that member's rule.
  const Members base = {
      {"id", Str("a-b")}, {"version", "1"}, {"kind", Str("pattern")}, {"intent", Str("i")}};
  // Candidate values per member, most of them near a boundary: id at 200 and 201 characters and
  // around its slug pattern, version at 2147483647 and 2147483648 and in integral forms such as
  // 3e0 and 100e-2, kind and status just inside and just outside their enums.
  std::vector<std::pair<std::string, std::vector<std::string>>> members = {
      {"schema_version",
       {"1", "1.0", "1e0", "10e-1", "0.1e1", "2", "0", "-1", "1.5", "\"1\"", "null", "true",
        "[1]"}},
      {"id",
       {Str("a"),
        Str("a-b"),
        Str("a-b/c-d"),
        Str("0/9"),
        Str("a1-b2/c3"),
        Str("a--b"),
        Str("a/"),
        Str("/a"),
        Str("A"),
        Str(""),
        Str("a b"),
        Str("a_b"),
        Str("a//b"),
        Str("-a"),
        Str("a-"),
        Str("\\u00e9"),
        Str("a\\n"),
        Str("\\na"),
        Str(Repeat("a", 200)),
        Str(Repeat("a", 201)),
        Str(Repeat("ab/", 66) + "ab"),
        Str(Repeat("ab/", 66) + "abc"),
        "5",
        "null",
        "[\"a\"]"}},
      {"version", {"1",
                   "0",
                   "-1",
                   "1.0",
                   "3.0",
                   "3e0",
                   "1e2",
                   "1E+2",
                   "0.5e1",
                   "100e-2",
                   "1.5",
                   "1e-2",
                   "2147483647",
                   "2147483648",
                   "2.147483647e9",
                   "2147483646.5",
                   "-0",
                   "-0.0",
                   "\"1\"",
                   "null",
                   "true"}},
      {"kind",
       {Str("micro-pattern"), Str("pattern"), Str("idiom"), Str("library"), Str("component"),
        Str("infrastructure"), Str("data"), Str("service"), Str("architecture"), Str("application"),
        Str("composition"), Str("Pattern"), Str("pattern "), Str(""), Str("micro"), "1", "null",
        "[\"pattern\"]"}},
      {"title", text},
      {"intent", Concat({text,
                         {"{\"description\":\"d\"}", "{\"description\":\"\"}",
                          "{\"description\":" + Str(Repeat("x", 65537)) + "}",
                          "{\"description\":1}", "{\"description\":\"d\",\"x\":1}", "{\"x\":1}"}})},
      {"rule", text_or_obj},
      {"pattern", text_or_obj},
      {"example",
       Concat({short_text,
               {"[]", "[null,1,{}]", "{\"a\":1}", List("1", 256), List("1", 257), "true"}})},
      {"references", Concat({{"[]", List(Str("r"), 128), List(Str("r"), 129), "{}", Str("r")},
                             objects({Str("r"),
                                      Str(""),
                                      "{\"ref\":\"r\"}",
                                      "{\"ref\":\"\"}",
                                      "{\"ref\":1}",
                                      "{\"as\":\"a\"}",
                                      "{\"ref\":\"r\",\"as\":\"a\"}",
                                      "{\"ref\":\"r\",\"as\":\"\"}",
                                      "{\"ref\":\"r\",\"alias\":\"a\"}",
                                      "{\"ref\":\"r\",\"required\":false}",
                                      "{\"ref\":\"r\",\"required\":\"yes\"}",
                                      "{\"ref\":\"r\",\"required\":null}",
                                      "{\"ref\":\"r\",\"position\":0}",
                                      "{\"ref\":\"r\",\"position\":-1}",
                                      "{\"ref\":\"r\",\"position\":0.0}",
                                      "{\"ref\":\"r\",\"position\":-0}",
                                      "{\"ref\":\"r\",\"position\":2e0}",
                                      "{\"ref\":\"r\",\"position\":1.5}",
                                      "{\"ref\":\"r\",\"position\":\"0\"}",
                                      "{}",
                                      "[]",
                                      "null",
                                      "3"})})},
      {"gotchas", Concat({{"[]", List(Str("g"), 256), List(Str("g"), 257), "{}"},
                          objects({Str("g"), Str(""), "{\"problem\":\"p\"}", "{\"problem\":\"\"}",
                                   "{\"problem\":\"p\",\"cause\":\"c\",\"mitigation\":\"m\"}",
                                   "{\"problem\":\"p\",\"cause\":\"\"}",
                                   "{\"problem\":\"p\",\"mitigation\":2}", "{\"cause\":\"c\"}",
                                   "{\"problem\":\"p\",\"fix\":\"f\"}", "{}", "1"})})},
      {"constraints", Concat({non_empty, texts_or_objects})},
      {"complexity", non_empty},
      {"validation",
       Concat(
           {{"[]", List("{\"scenario\":\"s\",\"assert\":\"a\"}", 257), "{}"},
            objects({Str("v"), Str(""), "{\"scenario\":\"s\",\"assert\":\"a\"}",
                     "{\"scenario\":\"s\"}", "{\"assert\":\"a\"}", "{}",
                     "{\"scenario\":\"\",\"assert\":\"a\"}", "{\"scenario\":\"s\",\"assert\":[]}",
                     "{\"scenario\":\"s\",\"assert\":\"a\",\"then\":\"t\"}", "null"})})},
      {"alternatives", Concat({non_empty, texts_or_objects})},
      {"substitutions", non_empty},
      {"languages", object},
      {"frameworks", object},
      {"libraries", Concat({object, texts_or_objects})},
      {"docs", Concat({{"[]", List("{\"url\":\"u\"}", 256), List("{\"url\":\"u\"}", 257), "{}"},
                       objects({"{\"url\":\"https://x\"}", "{\"url\":\"\"}", "{\"url\":1}",
                                "{\"title\":\"t\"}", "{\"url\":\"u\",\"title\":\"t\",\"x\":[1,{}]}",
                                "{}", Str("https://x"), "null"})})},
      {"sources", texts_or_objects},
      {"generated_by", text_or_obj},
      {"provenance", non_empty},
      {"generated_at", short_text},
      {"reviewed_at", short_text},
      {"freshness", non_empty},
      {"verification", non_empty},
      {"status",
       {Str("draft"), Str("generated"), Str("reviewed"), Str("verified"), Str("battle-tested"),
        Str("deprecated"), Str("final"), Str("Draft"), Str(""), "1", "null"}},
      {"extensions", object},
      {"use_when", texts},
      {"avoid_when", texts},
      {"ingredients", texts},
      {"implementation", texts},
      {"dont_overcook", texts},
      {"tags", texts},
  };

  // Each member's values, then the wrong types, are set on the valid base one at a time.
  std::vector<std::string> docs;
  for (const auto& [name, values] : members) {
    for (const auto& v : values) docs.push_back(Render(With(base, name, v)));
    for (const auto& w : wrong) docs.push_back(Render(With(base, name, w)));
  }
  // Required members and the root alternatives.
  const Members bare = Without(base, "intent");
  // Without intent the document meets no root alternative.
  docs.push_back(Render(bare));
  // Dropping each required member in turn.
  for (const auto& name : {"id", "version", "kind"}) docs.push_back(Render(Without(base, name)));
  // The null and {} values check whether a present but invalid alternative member still fails the
  // document as a whole.
  for (const auto& name : {"intent", "rule", "pattern"}) {
    docs.push_back(Render(With(bare, name, Str("x"))));
    docs.push_back(Render(With(bare, name, "null")));
    docs.push_back(Render(With(bare, name, "{}")));
  }
  // Lists that satisfy a root alternative when non-empty; each one is tried empty, with one valid
  // item, as an object, and empty next to a non-empty tags.
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"implementation", Str("x")},
      {"references", Str("r")},
      {"ingredients", Str("x")},
      {"gotchas", Str("g")},
      {"validation", "{\"scenario\":\"s\",\"assert\":\"a\"}"},
      {"dont_overcook", Str("x")}};
  for (const auto& [name, item] : lists) {
    docs.push_back(Render(With(bare, name, "[]")));
    docs.push_back(Render(With(bare, name, "[" + item + "]")));
    docs.push_back(Render(With(bare, name, "{}")));
    docs.push_back(Render(With(With(bare, name, "[]"), "tags", "[\"t\"]")));
  }
  // A list member and a title that belong to no root alternative.
  docs.push_back(Render(With(With(bare, "use_when", "[\"x\"]"), "title", Str("t"))));
  // Members outside the schema, and roots that are no object.
  for (const auto& extra : {"zzz", "Intent", "intent ", "alias", "$schema"}) {
    docs.push_back(Render(With(base, extra, "1")));
  }
  // Non-object roots, plus an empty object that lacks every required member.
  for (const auto& root : {"[]", "1", "\"x\"", "null", "true", "{}"}) docs.push_back(root);
  return docs;
}

// ---- Running node ----

int Shell(const std::string& command) {
  // std::system returns -1 when no shell could be started, and otherwise a wait status. A command
  // ended by a signal also maps to -1, so it never passes as an exit code of 0.
  int rc = std::system(command.c_str());
  return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Reads the file as raw bytes; a file that cannot be opened yields an empty string, which
// PackageVersion then treats as absent.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Single quotes keep spaces and shell metacharacters in temporary and source paths literal in the
// shell command.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The ajv version that package.json pins, and the one installed (empty when absent).
std::string PackageVersion(const fs::path& file, bool dependency) {
  // An unreadable or malformed manifest yields the empty string.
  auto v = base::json::Read(Slurp(file));
  if (!v) return "";
  const base::json::Value* at = &*v;
  // The pinned manifest is read at dependencies.ajv; an installed package manifest is read at its
  // own version.
  if (dependency) {
    at = at->find("dependencies");
    at = at ? at->find("ajv") : nullptr;
  } else {
    at = at->find("version");
  }
  // A value that is present but not a string also counts as absent.
  return at && at->is_string() ? at->as_string() : "";
}

// Gives each test a fresh temporary directory for the corpus and node's output.
class SchemaAjv : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent runs from sharing files.
    dir_ = fs::temp_directory_path() / ("tovo-schema-ajv-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(SchemaAjv, CorpusIsAcceptedAndRefusedAlike) {
  // Exit code 0 from command -v means node is on the PATH.
  ASSERT_EQ(Shell("command -v node >/dev/null 2>&1"), 0) << "node is needed to run ajv";
  // The pinned packages are installed by the setup, never by the test.
  const std::string pinned = PackageVersion(kPins, true);
  // An empty result means the manifest is missing or pins no ajv.
  ASSERT_FALSE(pinned.empty()) << "package.json pins no ajv";
  // Both versions are compared as plain strings.
  ASSERT_EQ(PackageVersion(kInterop / "node_modules" / "ajv" / "package.json", false), pinned)
      << "the pinned npm packages are missing from " << kInterop / "node_modules"
      << ": run scripts/deps.sh";

  const std::vector<std::string> docs = Corpus();
  // Guards against the corpus shrinking until the comparison proves little.
  ASSERT_GE(docs.size(), 300u);
  {
    // The inner scope closes the stream, flushing the file before node reads it.
    std::ofstream out(dir_ / "corpus.jsonl", std::ios::binary);
    for (const auto& d : docs) out << d << '\n';
  }
  // stdout carries the verdicts and stderr is kept to explain a failing run.
  fs::path verdicts = dir_ / "ajv.out", errors = dir_ / "ajv.err";
  // The script gets the schema file and the corpus path and writes one verdict line per document.
  int rc = Shell("node " + Quote(kInterop / "ajv_check.mjs") + " " +
                 Quote(fs::path(TOVO_SOURCE_DIR) / "schema" / "recipe-v1.json") + " " +
                 Quote(dir_ / "corpus.jsonl") + " >" + Quote(verdicts) + " 2>" + Quote(errors));
  // A non-zero exit, or -1 for a signal, prints node's stderr.
  ASSERT_EQ(rc, 0) << Slurp(errors);

  std::istringstream lines(Slurp(verdicts));
  std::vector<bool> ajv;
  // Only the exact line "1" means ajv accepted; any other line counts as refused.
  for (std::string line; std::getline(lines, line);) ajv.push_back(line == "1");
  // Verdicts are matched to documents by position, so counts must agree before indexing.
  ASSERT_EQ(ajv.size(), docs.size());

  base::json::ReadOptions options;
  // Refusing duplicate names keeps our parse from quietly settling a repeated member in a way ajv
  // might not.
  options.refuse_duplicates = true;
  std::size_t accepted = 0, disagreements = 0;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    auto value = base::json::Read(docs[i], options);
    // Every corpus document is well-formed JSON, so only schema verdicts are compared.
    ASSERT_TRUE(value.has_value()) << docs[i];
    auto ours = ValidateSchema(*value);
    // Counts ajv's acceptances for the balance checks at the end.
    accepted += ajv[i];
    // Every disagreement is counted, but only the first 20 produce a message.
    if (ours.has_value() != ajv[i] && ++disagreements <= 20) {
      // The document is cut to 300 characters because some are over 65536.
      ADD_FAILURE() << "ajv " << (ajv[i] ? "accepts" : "refuses") << ", we "
                    << (ours ? std::string("accept") : "refuse: " + ours.error().text) << "\n"
                    << docs[i].substr(0, 300);
    }
  }
  // Any disagreement fails the test, including ones not printed.
  EXPECT_EQ(disagreements, 0u);
  // Both verdicts must be well represented, or the comparison says little.
  EXPECT_GE(accepted, 100u);
  // Refusals are the documents ajv did not accept.
  EXPECT_GE(docs.size() - accepted, 100u);
}

}  // namespace
}  // namespace tovo::recipe
