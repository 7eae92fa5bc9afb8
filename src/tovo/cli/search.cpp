/*
 * Runs the search command: the positional words become the q parameter, the other filters come
 * from options, and the registry's answer is printed as JSON or as a tab-separated listing. List
 * builds lines in a buffer and writes it whenever it reaches kPiece; a long title is written as
 * its own piece right after flushing what precedes it, so the output order is kept.
 */
#include "tovo/cli/commands.h"
#include "tovo/cli/print.h"

namespace tovo::cli {
namespace {

using base::json::TreeNode;

// The text of a scalar as the plain listing shows it.
std::string Scalar(const client::Client& c, const TreeNode* v) {
  // Missing or non-scalar values give empty text, so a hit without content prints as "@" and a
  // tab.
  if (!v) return {};
  if (v->is_string()) return c.Shown(v->as_string());
  if (v->is_number()) return std::string(v->number_text());
  return {};
}

// One line per hit: id@version, a tab and the title; written in pieces.
base::Status List(CLI& cli, const TreeNode& data) {
  const TreeNode* hits = data.find("hits");
  if (!hits || !hits->is_array()) return {};
  const client::Client& c = *cli.registry_client;
  std::string text;
  for (const TreeNode& hit : hits->elements()) {
    const TreeNode* content = nullptr;
    // The id, version and title are read from the hit's version.content object; any other shape
    // leaves content null.
    if (const TreeNode* version = hit.find("version"); version && version->is_object()) {
      if (const TreeNode* n = version->find("content"); n && n->is_object()) content = n;
    }
    const TreeNode* title = content ? content->find("title") : nullptr;
    text += Scalar(c, content ? content->find("id") : nullptr);
    text += '@';
    text += Scalar(c, content ? content->find("version") : nullptr);
    text += '\t';
    if (title && title->is_string()) {
      std::string shown = c.Shown(title->as_string());
      // A long title goes out as it is rather than copied into the line.
      if (shown.size() >= base::json::Writer::kPiece) {
        if (!cli.out->Write(text) || !cli.out->Write(shown)) {
          return base::Fail("write /dev/stdout: output failed");
        }
        text.clear();
      } else {
        text += shown;
      }
    }
    text += '\n';
    if (text.size() >= base::json::Writer::kPiece) {
      if (!cli.out->Write(text)) return base::Fail("write /dev/stdout: output failed");
      text.clear();
    }
  }
  if (!cli.out->Write(text)) return base::Fail("write /dev/stdout: output failed");
  return {};
}

}  // namespace

base::Status SearchCommand(const base::Context& ctx, CLI& cli) {
  std::string query;
  // Words are joined by single spaces; no words gives an empty q.
  for (std::size_t i = 0; i < cli.args.size(); ++i) {
    if (i) query.push_back(' ');
    query += cli.args[i];
  }
  std::map<std::string, std::string, std::less<>> params = {
      {"q", query},
      {"language", cli.Flag("lang")},
      {"framework", cli.Flag("framework")},
      {"kind", cli.Flag("kind")},
      {"tag", cli.Flag("tag")},
      {"limit", cli.Flag("limit")},
      {"offset", cli.Flag("offset")},
  };
  std::string path = "/search?" + client::BuildQuery(params, {"q"});
  // The answer is printed straight from the document it was read into.
  auto answer = cli.registry_client->Send(ctx, "GET", path, nullptr);
  if (!answer) return std::unexpected(answer.error());
  auto data = client::Data(*answer);
  if (!data) return std::unexpected(data.error());
  const TreeNode& d = **data;
  // Only an object or null passes; any other JSON is rejected before printing.
  if (!d.is_object() && !d.is_null()) return base::Fail("registry returned invalid data");
  base::Status st = cli.json_output ? Print(cli, d) : List(cli, d);
  // The answer is retired only after printing, since d points into its document; a print failure
  // is still returned.
  Retire(std::move(*answer));
  return st;
}

}  // namespace tovo::cli
