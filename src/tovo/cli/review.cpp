/*
 * Builds the review requests: add posts the JSON read from its first argument, list and freshness
 * get one escaped reference, and due asks /sources with due=true and the paging options.
 */
#include "tovo/cli/review.h"

#include <string>

#include "tovo/cli/input.h"
#include "tovo/client/client.h"

namespace tovo::cli {

base::Result<Request> ReviewAdd(const Call& call) {
  auto value = JsonInput(call.args[0]);
  // A failed read is passed on and nothing is sent.
  if (!value) return std::unexpected(value.error());
  return WithBody("POST", "/reviews", *value);
}

base::Result<Request> ReviewDue(const Call& call) {
  // Further positional arguments are ignored.
  const CLI& cli = call.cli;
  std::string query = client::BuildQuery({{"due", "true"},
                                          {"after_recipe", cli.Flag("after-recipe")},
                                          {"after_source", cli.Flag("after-source")},
                                          {"after_version", cli.Flag("after-version")},
                                          {"limit", cli.Flag("limit")}});
  return Request{"GET", "/sources?" + query, {}};
}

base::Result<Request> ReviewOfRef(const Call& call) {
  // Any action word other than list gets the freshness path.
  std::string path = (call.action == "list" ? "/reviews" : "/freshness");
  path += "?ref=" + client::EscapeQuery(call.args[0]);
  return Request{"GET", std::move(path), {}};
}

}  // namespace tovo::cli
