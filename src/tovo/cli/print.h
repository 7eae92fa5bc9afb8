// Printing a command's answer: one JSON document (a record, a value or a
// document's node), indented by two spaces.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "base/record.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

// Ends what Print wrote through `w` into `buf` with a line feed and writes the rest.
base::Status EndPrint(base::json::Writer& w, std::string& buf);

// Writes one JSON document, indented by two spaces, and a line feed to Out; the
// text goes out in pieces as it grows.
template <class T>
base::Status Print(CLI& cli, const T& value) {
  std::string buf;
  buf.reserve(base::json::Writer::kPiece + 4096);
  base::json::Writer w(buf, base::json::Escape::Print, base::json::Layout::Indent2, cli.out);
  if constexpr (std::is_same_v<T, base::json::TreeNode>) {
    w.Write(value);
  } else {
    base::json::Encode(w, value);
  }
  return EndPrint(w, buf);
}

// Sends one request (`body` compact JSON text, or nullptr) and prints the data of
// its answer straight from the answer.
base::Status SendAndPrint(const base::Context& ctx, CLI& cli, std::string_view method,
                          std::string_view path, const std::string* body);

}  // namespace tovo::cli
