#include "tovo/cli/commands.h"

namespace tovo::cli {
namespace {

// The text of a scalar as the plain listing shows it.
std::string Scalar(const client::Client& c, const base::json::Value* v) {
  if (!v) return {};
  if (v->is_string()) return c.Shown(v->as_string());
  if (v->is_number()) return v->number_text();
  return {};
}

}  // namespace

base::Status SearchCommand(const base::Context& ctx, CLI& cli) {
  std::string query;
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
  base::json::Value data;
  auto st =
      cli.registry_client->Do<std::nullptr_t, base::json::Value>(ctx, "GET", path, nullptr, &data);
  if (!st) return st;
  if (!data.is_object() && !data.is_null()) return base::Fail("registry returned invalid data");
  if (cli.json_output) return Print(cli, data);

  const base::json::Value* hits = data.find("hits");
  if (!hits || !hits->is_array()) return {};
  std::string text;
  for (const auto& hit : hits->as_array()) {
    const base::json::Value* content = nullptr;
    if (const base::json::Value* version = hit.find("version"); version && version->is_object()) {
      if (const base::json::Value* c = version->find("content"); c && c->is_object()) content = c;
    }
    const base::json::Value* title = content ? content->find("title") : nullptr;
    text += Scalar(*cli.registry_client, content ? content->find("id") : nullptr);
    text += '@';
    text += Scalar(*cli.registry_client, content ? content->find("version") : nullptr);
    text += '\t';
    if (title && title->is_string()) text += cli.registry_client->Shown(title->as_string());
    text += '\n';
  }
  if (!cli.out->Write(text)) return base::Fail("write /dev/stdout: output failed");
  return {};
}

}  // namespace tovo::cli
