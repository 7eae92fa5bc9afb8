// The envelopes of the test registry's answers: data written from a free-form
// value or a record, and the error codes the routes share (messages escaped, so
// that any text may go into them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/uri.h"
#include "registry/registry.h"

namespace testing_support::answers {

inline Reply Failure(int status, std::string_view code, std::string_view message) {
  std::string body = R"({"error":{"code":)";
  base::json::AppendString(body, code, base::json::Escape::Print);
  body += R"(,"message":)";
  base::json::AppendString(body, message, base::json::Escape::Print);
  body += "}}";
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline Reply Invalid(std::string_view m) { return Failure(400, "invalid_request", m); }
inline Reply Unauthorized(std::string_view m) { return Failure(401, "unauthorized", m); }
inline Reply Forbidden(std::string_view m) { return Failure(403, "forbidden", m); }
inline Reply NotFound(std::string_view m) { return Failure(404, "not_found", m); }
inline Reply Conflict(std::string_view m) { return Failure(409, "conflict", m); }
inline Reply InvalidRecipe(std::string_view m) { return Failure(422, "invalid_recipe", m); }

inline Reply Data(const base::json::Value& v) {
  return Reply::Data(base::json::Write(v, base::json::Escape::Print, base::json::Layout::Compact));
}

template <class T>
Reply RecordData(const T& record) {
  return Reply::Data(
      base::json::ToJson(record, base::json::Escape::Print, base::json::Layout::Compact));
}

// The text member `key` of an object value, or nullopt.
inline std::optional<std::string> TextMember(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = v.find(key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// The member `key` of an object value as an integer above zero, or nullopt.
inline std::optional<std::int64_t> PositiveMember(const base::json::Value& v,
                                                  std::string_view key) {
  const base::json::Value* m = v.find(key);
  std::int64_t n = 0;
  if (!m || !m->is_number() || !base::json::ParseInt64(m->number_text(), n) || n <= 0) {
    return std::nullopt;
  }
  return n;
}

// A query parameter as a count in [min, max]; `fallback` when absent or empty,
// nullopt when it is no integer or out of range.
inline std::optional<std::int64_t> Count(std::string_view query, std::string_view key,
                                         std::int64_t fallback, std::int64_t min,
                                         std::int64_t max) {
  std::string text = base::uri::QueryValue(query, key).value_or("");
  if (text.empty()) return fallback;
  std::int64_t n = 0;
  if (!base::json::ParseInt64(text, n) || n < min || n > max) return std::nullopt;
  return n;
}

}  // namespace testing_support::answers
