// What the two halves of DecodePack share: the validation state and the item
// reader, and the documentation mapping (exposed for its tests).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tovo/importprofile/pack.h"
#include "tovo/recipe/recipe.h"

namespace tovo::importprofile::internal {

struct State {
  const PackFiles* files = nullptr;
  const Manifest* manifest = nullptr;
  std::set<std::string, std::less<>> used_paths;
  std::map<std::string, recipe::Document, std::less<>> recipes;  // by reference text
  std::map<std::string, std::string, std::less<>> hashes;        // file hash by reference text
};

// Every file under `path` (or the single file at `path`, as "."), read through
// the limits, no link followed.
base::Result<PackFiles> ReadPackFiles(const std::string& path);

// Whether `path` is "." or elements joined by single "/", none of them empty,
// "." or "..", in valid UTF-8.
bool IsPackPath(std::string_view path);

// The bytes of the file that `item` names, once its path is new and its hash matches.
base::Result<std::string_view> ReadItem(State& state, const Item& item);

// Fills `applicable_version` from a text `version` in each `docs` entry and sets
// every entry's `id` to its documentation record's; `notes` receives a note per
// mapped version.
base::Status MapDocumentation(recipe::Document& doc, std::vector<std::string>& notes);

// The import order, the entry-point closures and the finding items, in that order.
base::Status CheckImportOrder(const State& state);
base::Status CheckEntryPoints(const State& state);
base::Result<std::vector<Finding>> ReadFindings(State& state);

}  // namespace tovo::importprofile::internal
