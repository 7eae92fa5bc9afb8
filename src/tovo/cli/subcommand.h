// The frame of the write commands that take an action word (draft, review,
// finding) or one argument (publish): the rows of their table and the runner that
// checks the options and argument counts, builds the request, sends it and prints
// the registry's data.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/record.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

// One request to the registry; the body is compact JSON text or none.
struct Request {
  std::string method;
  std::string path;
  std::optional<std::string> body;
};

// A request whose body is `body` encoded as the client encodes it.
template <class B>
Request WithBody(std::string method, std::string path, const B& body) {
  return Request{std::move(method), std::move(path),
                 base::json::ToJson(body, base::json::Escape::Print, base::json::Layout::Compact)};
}

// What a request builder sees: the action word ("" for publish) and the
// positional arguments after it.
struct Call {
  const base::Context& ctx;
  const CLI& cli;
  std::string_view action;
  std::span<const std::string> args;

  const client::Client& registry() const { return *cli.registry_client; }
};

// Builds the request of one sub-command; it may send preparatory requests itself.
using Builder = base::Result<Request> (*)(const Call& call);

// How many positional arguments are accepted, and the message when not.
struct Count {
  std::size_t min = 0;
  std::size_t max = std::numeric_limits<std::size_t>::max();
  std::string_view message;

  bool Fits(std::size_t n) const { return n >= min && n <= max; }
};

inline constexpr Count kAnyCount{};

struct Action {
  std::string_view word;  // "" for a command without action words
  Count args;             // the arguments after the word
  Builder build;
};

struct Subcommands {
  std::string_view command;
  std::span<const std::string_view> flags;  // options beside the common ones
  Count args;                               // all positional arguments, the word included
  std::string_view unknown;                 // message for an unknown action word; "" for none
  std::span<const Action> actions;
};

// Checks the options and the argument count, finds the action, checks its own
// count, builds and sends the request and prints the data of the answer.
base::Status RunSubcommand(const base::Context& ctx, CLI& cli, const Subcommands& command);

}  // namespace tovo::cli
