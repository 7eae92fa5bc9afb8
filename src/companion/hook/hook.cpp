#include "companion/hook/hook.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/directory.h"
#include "base/file.h"
#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/queue/queue.h"

namespace companion::hook {

namespace json = base::json;

bool IsCandidateName(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

base::Result<json::Value> Hook(const core::App& app) {
  if (app.config.mode != "hook") {
    return json::Object{{"shared", json::Value::Integer(0)}, {"status", "disabled"}};
  }
  auto entries = base::ListDirectory(app.queue);
  if (!entries) return core::Fail("queue unavailable");
  std::vector<std::string> names;
  for (std::string& entry : *entries) {
    if (IsCandidateName(entry)) names.push_back(std::move(entry));
  }
  std::sort(names.begin(), names.end());

  // Only the candidates handed to `share` count toward the bound: marked ones cost a
  // status check each, and counting them would let ten marked candidates keep every
  // later one from ever being reached, since markers are never removed.
  json::Array outcomes;
  for (const std::string& file : names) {
    if (outcomes.size() == kSharesPerRun) break;
    const std::string name = base::utf8::ToValid(std::string_view(file).substr(0, file.size() - 5));
    if (base::Exists(base::JoinPath(app.queue, queue::MarkerFile(name)))) continue;
    auto outcome = queue::Share(app, name);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    outcomes.push_back(std::move(*outcome));
  }
  return json::Object{{"outcomes", std::move(outcomes)}, {"status", "processed"}};
}

}  // namespace companion::hook
