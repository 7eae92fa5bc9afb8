/*
 * Prints a command's answer as two-space-indented JSON to the CLI's output. SendAndPrint sends a
 * registry request, takes the answer's data node and hands it to Print, whose writer EndPrint
 * finishes.
 */
#include "tovo/cli/print.h"

#include "tovo/client/client.h"

namespace tovo::cli {

base::Status EndPrint(base::json::Writer& w, std::string& buf) {
  // The final line feed goes into the same buffer, so it is flushed together with the document's
  // last piece.
  buf.push_back('\n');
  if (!w.Flush()) return base::Fail("write /dev/stdout: output failed");
  return {};
}

base::Status SendAndPrint(const base::Context& ctx, CLI& cli, std::string_view method,
                          std::string_view path, const std::string* body) {
  auto answer = cli.registry_client->Send(ctx, method, path, body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto data = client::Data(*answer);
  if (!data) return std::unexpected(std::move(data.error()));
  return Print(cli, **data);
}

}  // namespace tovo::cli
