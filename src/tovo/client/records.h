// Registry requests whose body and answer go through the record codec.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "base/record.h"
#include "base/record_list.h"
#include "tovo/client/client.h"

namespace tovo::client {

// Encodes `body` (any type the record codec knows, or nullptr) and decodes the data
// into `out` (nullptr: any 2xx answer is success) straight from the answer. The
// lists and free-form members of a record (base/record_list.h) view the answer,
// which they keep alive; a Value is a copy.
template <class B, class O>
base::Status Do(const Client& client, const base::Context& ctx, std::string_view method,
                std::string_view path, const B* body, O* out) {
  std::optional<std::string> text;
  if (body) {
    text = base::json::ToJson(*body, base::json::Escape::Print, base::json::Layout::Compact);
  }
  if (!out) return client.DoRaw(ctx, method, path, text ? &*text : nullptr, nullptr);
  auto answer = client.Send(ctx, method, path, text ? &*text : nullptr);
  if (!answer) return std::unexpected(std::move(answer.error()));
  const auto held = std::make_shared<const base::json::Tree>(std::move(*answer));
  auto data = Data(*held);
  if (!data) return std::unexpected(std::move(data.error()));
  if constexpr (std::is_same_v<O, base::json::Value>) {
    *out = base::json::ToValue(**data);
  } else {
    if (!base::json::DecodeViewing(held, **data, *out)) {
      return base::Fail("registry returned invalid data");
    }
  }
  return {};
}

}  // namespace tovo::client
