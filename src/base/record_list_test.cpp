/*
 * Checks that DecodeViewing leaves List fields viewing the parsed document while giving the same
 * record as Decode. The tests also cover that a view keeps the document alive, that changing a
 * list copies it, that a mistyped element fails the decode, and that lists decoded outside
 * DecodeViewing hold their elements.
 */
#include "base/record_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/json_tree.h"

namespace base::json {
namespace {

struct Leaf {
  std::string name;
  std::optional<List<std::string>> tags;
  static constexpr auto kFields = std::tuple{F("name", &Leaf::name), F("tags", &Leaf::tags)};
};

// Here Tree is this record, so Parsed names the document type as base::json::Tree.
struct Tree {
  std::string title;
  std::optional<List<Leaf>> leaves;
  static constexpr auto kFields = std::tuple{F("title", &Tree::title), F("leaves", &Tree::leaves)};
};

// The second leaf is empty, so it has no name and no tags; the third has an empty tag list, which
// still decodes as a viewed list.
constexpr const char* kText =
    R"({"title":"t","leaves":[{"name":"a","tags":["x","y"]},{},{"name":"c","tags":[]}]})";

Held Parsed(const char* text) {
  auto d = base::json::Tree::Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return std::make_shared<const base::json::Tree>(std::move(*d));
}

std::string Compact(const Tree& t) { return ToJson(t, Escape::Canonical, Layout::Compact); }

TEST(RecordList, ViewingDecodesAsDecodeDoes) {
  Held doc = Parsed(kText);
  Tree viewed, copied;
  ASSERT_TRUE(DecodeViewing(doc, doc->root(), viewed));
  ASSERT_TRUE(Decode(doc->root(), copied));
  EXPECT_TRUE(viewed.leaves->viewed());
  EXPECT_FALSE(copied.leaves->viewed());
  EXPECT_EQ(Compact(viewed), Compact(copied));
  EXPECT_EQ(viewed.leaves->size(), 3u);

  // Each element's own lists view the document as well.
  std::vector<std::string> names;
  viewed.leaves->Each([&](const Leaf& l) {
    names.push_back(l.name + (l.tags && l.tags->viewed() ? "+" : ""));
    return true;
  });
  // Only leaves with tags get a "+": the second leaf has none, while c's empty list is viewed.
  EXPECT_EQ(names, (std::vector<std::string>{"a+", "", "c+"}));
  const auto& leaves = *viewed.leaves;
  std::string tags;
  for (const Leaf& l : leaves) {
    if (l.tags) {
      for (const std::string& t : *std::as_const(l.tags)) tags += t;
    }
  }
  EXPECT_EQ(tags, "xy");
  EXPECT_EQ(leaves.With(2, [](const Leaf& l) { return l.name; }), "c");
}

TEST(RecordList, AViewKeepsTheDocumentAlive) {
  Tree viewed;
  {
    Held doc = Parsed(kText);
    ASSERT_TRUE(DecodeViewing(doc, doc->root(), viewed));
  }
  // The record is encoded after doc's own handle is gone, since its lists hold the document.
  EXPECT_EQ(Compact(viewed), Compact([] {
              Tree t;
              EXPECT_TRUE(Decode(*Read(kText), t));
              return t;
            }()));
}

TEST(RecordList, ChangingAViewedListTakesItsOwnCopy) {
  Held doc = Parsed(kText);
  Tree t;
  ASSERT_TRUE(DecodeViewing(doc, doc->root(), t));
  (*t.leaves)[1].name = "b";
  EXPECT_FALSE(t.leaves->viewed());
  // Owning decodes outside any viewing scope, so nested tag lists hold their elements too.
  EXPECT_FALSE((*t.leaves)[0].tags->viewed());
  t.leaves->push_back(Leaf{"d", std::nullopt});
  EXPECT_EQ(Compact(t),
            R"({"title":"t","leaves":[{"name":"a","tags":["x","y"]},{"name":"b","tags":null},)"
            R"({"name":"c","tags":[]},{"name":"d","tags":null}]})");
}

TEST(RecordList, AMistypedElementRefusesTheRecord) {
  // A wrong name type, a wrong tag element and an object in place of an array each fail, because
  // every element is checked before the list views the document.
  for (const char* text :
       {R"({"leaves":[{"name":1}]})", R"({"leaves":[{"tags":[1]}]})", R"({"leaves":{}})"}) {
    Held doc = Parsed(text);
    Tree t;
    EXPECT_FALSE(DecodeViewing(doc, doc->root(), t)) << text;
  }
}

TEST(RecordList, OutsideDecodeViewingAListHoldsItsElements) {
  Tree from_value;
  ASSERT_TRUE(Decode(*Read(kText), from_value));
  EXPECT_FALSE(from_value.leaves->viewed());
  Tree built;
  built.leaves = std::vector<Leaf>{{"a", std::nullopt}};
  EXPECT_EQ(built.leaves->front().name, "a");
  EXPECT_EQ(Compact(built), R"({"title":"","leaves":[{"name":"a","tags":null}]})");
}

}  // namespace
}  // namespace base::json
