// The frame of `tovo`: the command invocation record, Run, CheckFlags and the
// tables of write and read commands that the dispatch consults (Print is in
// tovo/cli/print.h).
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/sink.h"
#include "tovo/client/client.h"
#include "tovo/compiler/options.h"

namespace tovo::cli {

using Env = std::function<std::string(std::string_view)>;

struct CLI {
  std::optional<client::Client> registry_client;
  base::Sink* out = nullptr;
  base::Sink* err = nullptr;
  bool json_output = false;
  compiler::Options options;
  std::map<std::string, std::string, std::less<>> flags;
  std::vector<std::string> args;

  // The value of option `name`, or "".
  std::string Flag(std::string_view name) const {
    auto it = flags.find(name);
    return it == flags.end() ? std::string() : it->second;
  }
};

using Handler = std::function<base::Status(const base::Context&, CLI&)>;

// Write commands: import, publish, draft, review, finding, assist.
const std::map<std::string, Handler, std::less<>>& WriteCommands();
// Built-in read commands: search, compose, inspect, explain, resolve, context, pull.
const std::map<std::string, Handler, std::less<>>& ReadCommands();

base::Status Run(const base::Context& ctx, const std::vector<std::string>& args, const Env& env,
                 base::Sink& out, base::Sink& err);

// Large trees that a command is done with go to Retire. Where main called
// KeepTreesAtExit (its process ends right after the command), they stay allocated
// until the exit instead of being walked and freed; elsewhere (tests run commands
// in-process) they are freed at once.
void KeepTreesAtExit();
void RetireTree(std::shared_ptr<void> tree);
template <class T>
void Retire(T&& tree) {
  RetireTree(std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(tree)));
}

// Refuses any stored option outside the common names and `extras`.
base::Status CheckFlags(const CLI& cli, std::span<const std::string_view> extras);
inline base::Status CheckFlags(const CLI& cli, std::initializer_list<std::string_view> extras) {
  return CheckFlags(cli, std::span(extras.begin(), extras.size()));
}

}  // namespace tovo::cli
