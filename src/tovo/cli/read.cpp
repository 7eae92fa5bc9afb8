/*
 * Runs the read commands inspect, compose, explain, resolve, context and pull against the registry
 * client. Each checks its arguments first. Commands that rely on a resolved graph go through
 * ResolveVerified, so the manifest is verified, and checked against what was asked, before
 * anything is printed. Output goes through Print as indented JSON, except the plain context text
 * and the bundle that pull writes.
 */
#include "tovo/cli/read.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tovo/cli/print.h"
#include "tovo/cli/pull.h"
#include "tovo/cli/verify.h"
#include "tovo/client/records.h"
#include "tovo/client/resolve.h"
#include "tovo/compiler/bundle.h"
#include "tovo/resolver/manifest.h"

namespace tovo::cli {

namespace {

// Fails unless there is exactly one argument, and the message names the command.
base::Status OneArgument(const CLI& cli, std::string_view command) {
  if (cli.args.size() != 1) {
    return base::Fail(std::string(command) + " requires one recipe ref or short link");
  }
  return {};
}

// True when the input has no '/', '@' or ':', as in "abc"; explain treats such a word as a short
// code.
bool BareWord(std::string_view input) {
  return input.find_first_of("/@:") == std::string_view::npos;
}

// Escapes one path segment: letters, digits and -_.~$&+:=@ stay, all else is %XX.
std::string EscapeSegment(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Each byte is examined unsigned, so bytes above 127 are escaped rather than sign-extended: '/'
  // (0x2F) gives '%', kHex[2] and kHex[15], which is "%2F".
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Resolves the input and verifies the graph, and that it answers what was asked.
base::Status ResolveVerified(const base::Context& ctx, const CLI& cli, std::string_view input,
                             resolver::Manifest& m) {
  base::json::Object answered;
  // Resolve fills `answered` with what the registry says it answered. Verify runs before
  // VerifyAnswers, and the first failure is returned.
  auto st = client::Resolve(*cli.registry_client, ctx, input, m, &answered);
  if (!st) return st;
  if (st = Verify(m); !st) return st;
  return VerifyAnswers(m, answered);
}

// The body of POST /context: the CLI's options and the resolved roots, with roots as an optional
// field.
struct ContextRequest {
  compiler::Options options;
  std::optional<base::json::List<std::string>> roots;
  static constexpr auto kFields = std::tuple{base::json::F("options", &ContextRequest::options),
                                             base::json::F("roots", &ContextRequest::roots)};
};

// What pull prints once the bundle is written: the directory as given, the node count and the
// manifest's digest.
struct PullSummary {
  std::string directory;
  std::int64_t recipes = 0;
  std::string resolved_digest;
  static constexpr auto kFields =
      std::tuple{base::json::F("directory", &PullSummary::directory),
                 base::json::F("recipes", &PullSummary::recipes),
                 base::json::F("resolved_digest", &PullSummary::resolved_digest)};
};

}  // namespace

base::Status InspectCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = OneArgument(cli, "inspect"); !st) return st;
  const std::string& input = cli.args[0];
  auto target = client::Target(*cli.registry_client, input);
  if (!target) return std::unexpected(target.error());

  // An exact ref is first tried directly. Only object or null data is printed; any other answer
  // falls through to resolving.
  if (auto ref = target->find("ref"); ref != target->end()) {
    auto answer = cli.registry_client->Send(
        ctx, "GET", "/recipes/inspect?ref=" + client::EscapeQuery(ref->second.as_string()),
        nullptr);
    // Any failure of the direct request leads to the resolved graph instead.
    if (answer) {
      auto data = client::Data(*answer);
      if (data && ((*data)->is_object() || (*data)->is_null())) return Print(cli, **data);
    }
  }

  resolver::Manifest m;
  if (auto st = ResolveVerified(ctx, cli, input, m); !st) return st;
  // The first root is copied out, and the node whose ref equals it is the one printed.
  const std::string root = m.roots->With(0, [](const std::string& r) { return r; });
  std::optional<base::Status> printed;
  // Returning false stops Each at the first match. If no node matched, `printed` stays empty and
  // the command fails.
  m.nodes->Each([&](const resolver::Node& node) {
    if (node.ref != root) return true;
    printed = Print(cli, node.content);
    return false;
  });
  if (printed) return *printed;
  return base::Fail("resolved root missing");
}

base::Status ComposeCommand(const base::Context& ctx, CLI& cli) {
  if (cli.args.empty()) return base::Fail("compose requires recipe roots");
  // The body {"roots":[...]} is written as each manifest comes, and no further once
  // it exceeds what a request may hold (which the request then refuses).
  std::string body;
  base::json::Writer w(body, base::json::Escape::Print, base::json::Layout::Compact);
  w.BeginObject();
  w.Key("roots");
  w.BeginArray();
  for (const std::string& input : cli.args) {
    // Only the roots are used; the manifests are not verified.
    resolver::Manifest m;
    if (auto st = client::Resolve(*cli.registry_client, ctx, input, m); !st) return st;
    if (m.roots && body.size() <= client::kMaxBody) {
      m.roots->Each([&](const std::string& r) {
        w.String(r);
        // The check follows each write, so the root that crosses kMaxBody is still in the body.
        return body.size() <= client::kMaxBody;
      });
    }
  }
  w.EndArray();
  w.EndObject();
  return SendAndPrint(ctx, cli, "POST", "/compose", &body);
}

base::Status ExplainCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = OneArgument(cli, "explain"); !st) return st;
  const std::string& input = cli.args[0];
  auto target = client::Target(*cli.registry_client, input);
  if (!target) return std::unexpected(target.error());

  // A "code" field in the target, or else a bare input word, leads to the short-link endpoint. Any
  // other input prints the whole verified manifest.
  std::optional<std::string> code;
  if (auto it = target->find("code"); it != target->end()) {
    code = it->second.as_string();
  } else if (BareWord(input)) {
    code = input;
  }
  if (code) {
    return SendAndPrint(ctx, cli, "GET", "/short/" + EscapeSegment(*code), nullptr);
  }

  resolver::Manifest m;
  if (auto st = ResolveVerified(ctx, cli, input, m); !st) return st;
  return Print(cli, m);
}

base::Status ResolveCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = OneArgument(cli, "resolve"); !st) return st;
  resolver::Manifest m;
  if (auto st = ResolveVerified(ctx, cli, cli.args[0], m); !st) return st;
  auto st = Print(cli, m);
  // The manifest is handed to Retire only after printing, and the print status is returned either
  // way.
  Retire(std::move(m));
  return st;
}

base::Status ContextCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = OneArgument(cli, "context"); !st) return st;
  resolver::Manifest m;
  if (auto st = ResolveVerified(ctx, cli, cli.args[0], m); !st) return st;

  ContextRequest request{cli.options, m.roots};
  compiler::Bundle bundle;
  if (auto st = client::Do(*cli.registry_client, ctx, "POST", "/context", &request, &bundle); !st)
    return st;
  // With JSON output the whole bundle is printed. Otherwise only its context text is written, as
  // it stands.
  if (cli.json_output) return Print(cli, bundle);
  if (!cli.out->Write(bundle.context)) return base::Fail("write /dev/stdout: output failed");
  return {};
}

base::Status PullCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = OneArgument(cli, "pull"); !st) return st;
  resolver::Manifest m;
  base::json::Object answered;
  // Pull verifies the manifest before it looks at the file system.
  if (auto st = client::Resolve(*cli.registry_client, ctx, cli.args[0], m, &answered); !st)
    return st;

  std::string dir = cli.Flag("out");
  // An empty or missing --out flag writes into "tovo-bundle" below the working directory.
  if (dir.empty()) dir = "tovo-bundle";
  // Only the exact flag value "true" enables force. Passing `answered` makes Pull check the
  // manifest against the request.
  if (auto st = Pull(dir, cli.Flag("force") == "true", m, &answered); !st) return st;
  return Print(cli, PullSummary{dir, static_cast<std::int64_t>(m.nodes->size()), m.digest});
}

}  // namespace tovo::cli
