/*
 * Turns a command line into one handler call. A version request is answered before the
 * configuration loads; otherwise the words are split into positional arguments and options, the
 * options fill the output form and compilation settings, a registry client is built, and the
 * command runs from the write table, else the read table. Read commands accept only built-in
 * option names while parsing; write commands accept any name, and CheckFlags, called by
 * RunSubcommand, narrows them. KeepTreesAtExit and RetireTree decide whether retired trees are
 * freed at once or kept until exit.
 */
#include <span>

#include "base/duration.h"
#include "base/text.h"
#include "tovo/cli/cli.h"
#include "tovo/config/config.h"

namespace tovo::cli {
namespace {

constexpr std::string_view kBuiltIn[] = {
    "out",    "tag",    "url",    "json",    "kind",    "lang",      "force",     "limit",
    "format", "offset", "tokens", "runtime", "timeout", "framework", "tokenizer", "constraints"};

// The options CheckFlags allows for every command, beside a command's own extras.
constexpr std::string_view kCommon[] = {"url",       "timeout", "json",        "lang",
                                        "framework", "runtime", "constraints", "tokenizer",
                                        "format",    "tokens"};

bool Contains(std::span<const std::string_view> names, std::string_view name) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

namespace {

bool keep_trees = false;
// Reachable to the end, so that a leak checker does not count what is kept.
std::vector<std::shared_ptr<void>>* kept_trees = nullptr;

}  // namespace

void KeepTreesAtExit() { keep_trees = true; }

void RetireTree(std::shared_ptr<void> tree) {
  if (!keep_trees) return;  // freed here, with the last owner
  // Allocated on first use and never deleted, so kept trees live until the process ends.
  if (!kept_trees) kept_trees = new std::vector<std::shared_ptr<void>>;
  kept_trees->push_back(std::move(tree));
}

// A flag passes when it is common or in extras; the first other flag found ends the check with an
// error.
base::Status CheckFlags(const CLI& cli, std::span<const std::string_view> extras) {
  for (const auto& [name, value] : cli.flags) {
    if (Contains(kCommon, name)) continue;
    bool extra = false;
    for (auto e : extras) extra = extra || e == name;
    if (!extra) return base::Fail("unknown option --" + name);
  }
  return {};
}

namespace {

// Splits `args` after the command word into positional arguments and options
// ("--name=value", "--name value", or a bare "--json" / "--force").
base::Status ReadArguments(const std::vector<std::string>& args, bool write_command, CLI& cli) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      cli.args.push_back(arg);
      continue;
    }
    std::string rest = arg.substr(2);
    std::string name, value;
    auto eq = rest.find('=');
    if (eq != std::string::npos) {
      name = rest.substr(0, eq);
      value = rest.substr(eq + 1);
    } else {
      name = rest;
      // Only json and force may stand bare; written as --json=false they take the given text
      // instead.
      if (name == "json" || name == "force") {
        value = "true";
      } else {
        // An option that takes a value cannot be the last word.
        if (i + 1 >= args.size()) return base::Fail("--" + name + " requires a value");
        // The next word is taken as it is, so "--lang --json" stores "--json" as the language.
        value = args[++i];
      }
    }
    if (!Contains(kBuiltIn, name) && !write_command) {
      return base::Fail("unknown option --" + name);
    }
    // A repeated option keeps its last value.
    cli.flags[name] = value;
  }
  return {};
}

// Fills the output form and the compilation options from the stored options.
base::Status ReadOptions(CLI& cli) {
  // Only the exact text true turns JSON output on.
  cli.json_output = cli.Flag("json") == "true";
  cli.options.language = cli.Flag("lang");
  cli.options.framework = cli.Flag("framework");
  cli.options.runtime = cli.Flag("runtime");
  cli.options.tokenizer = cli.Flag("tokenizer");
  cli.options.format = cli.Flag("format");

  if (std::string tokens = cli.Flag("tokens"); !tokens.empty()) {
    auto n = base::ParseInteger(tokens);
    // A failed parse, zero, negatives and values above 128000 are all rejected.
    if (!n || *n < 1 || *n > 128000) return base::Fail("--tokens must be 1..128000");
    cli.options.token_budget = *n;
  }
  if (std::string constraints = cli.Flag("constraints"); !constraints.empty()) {
    base::json::ReadOptions ro;
    ro.first_value_only = true;
    auto v = base::json::Read(constraints, ro);
    // A JSON null is accepted and leaves the constraints unchanged.
    if (!v || !(v->is_object() || v->is_null())) {
      return base::Fail("--constraints requires a JSON object");
    }
    if (v->is_object()) cli.options.constraints = std::move(v->as_object());
  }
  return {};
}

// The registry client of --url or TOVO_URL, --timeout (30 s by default) and the
// token of TOVO_TOKEN or else TOVO_OWNER_TOKEN.
base::Status ConnectClient(const Env& env, CLI& cli) {
  std::string origin = cli.Flag("url");
  if (origin.empty()) origin = env("TOVO_URL");

  std::chrono::nanoseconds limit = std::chrono::seconds(30);
  if (std::string timeout = cli.Flag("timeout"); !timeout.empty()) {
    auto d = base::ParseDuration(timeout);
    if (!d) return base::Fail("invalid --timeout");
    limit = *d;
  }
  std::string token = env("TOVO_TOKEN");
  if (token.empty()) token = env("TOVO_OWNER_TOKEN");

  auto client = client::Client::New(origin, std::move(token), limit);
  if (!client) return std::unexpected(client.error());
  cli.registry_client = std::move(*client);
  return {};
}

}  // namespace

base::Status Run(const base::Context& ctx, const std::vector<std::string>& args, const Env& env,
                 base::Sink& out, base::Sink& err) {
  // With no arguments the command is empty, which reaches the unknown-command error if parsing and
  // the client succeed.
  const std::string command = args.empty() ? std::string() : args[0];
  if (command == "version" || command == "--version") {
    if (!out.Write("tovo 0.1.0-dev\n")) return base::Fail("write /dev/stdout: output failed");
    return {};
  }
  if (auto loaded = config::Load(env); !loaded) return std::unexpected(loaded.error());

  CLI cli;
  cli.out = &out;
  cli.err = &err;
  // Whether the command word is in the write table decides if unknown option names are allowed.
  if (auto st = ReadArguments(args, WriteCommands().contains(command), cli); !st) return st;
  if (auto st = ReadOptions(cli); !st) return st;
  if (auto st = ConnectClient(env, cli); !st) return st;

  // Write commands are looked up first, so a word in both tables runs its write handler.
  if (auto it = WriteCommands().find(command); it != WriteCommands().end()) {
    return it->second(ctx, cli);
  }
  if (auto it = ReadCommands().find(command); it != ReadCommands().end()) {
    return it->second(ctx, cli);
  }
  return base::Fail("unknown command; use tovo help");
}

}  // namespace tovo::cli
