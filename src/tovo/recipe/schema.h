// The recipe schema's validator: a small JSON Schema (draft 2020-12) interpreter for
// the keywords that schema/recipe-v1.json uses. A schema is compiled once; compiling
// refuses any keyword or form the interpreter does not know.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tovo::recipe::schema {

class Schema {
 public:
  // Compiles a schema document; the error names the offending keyword's pointer.
  static base::Result<Schema> Compile(std::string_view text);

  Schema(Schema&&) noexcept;
  Schema& operator=(Schema&&) noexcept;
  ~Schema();

  // Reports the first violation as the one-line message
  // "jsonschema: '<pointer>' does not validate with <id>#<keyword pointer>: <reason>".
  base::Status Validate(const base::json::Value& value) const;

  const std::string& id() const { return id_; }

  struct Subschema;

 private:
  Schema();
  std::string id_;
  std::unique_ptr<Subschema> root_;
};

// The compiled recipe schema, built from the embedded document on first use and kept
// for the process. A schema that does not compile aborts the program.
const Schema& Recipe();

// Exact comparison of two decimal number texts (-1, 0 or 1); nullopt when either
// text is not a number.
std::optional<int> CompareNumbers(std::string_view a, std::string_view b);
// Whether a number text has an integral value (3.0 and 3e0 do).
bool IsIntegral(std::string_view number);
// A number as the shortest floating-point text: 1 as "1", 2147483647 as
// "2.147483647e+09" (exponent form below 1e-4 and from 1e6 on).
std::string ShortestFloat(std::string_view number);
// `s` between single quotes: a single quote and a backslash get a backslash, a
// character that is not printable is escaped as in a double-quoted string literal.
std::string SingleQuoted(std::string_view s);

}  // namespace tovo::recipe::schema
