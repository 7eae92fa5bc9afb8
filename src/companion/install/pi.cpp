#include "companion/install/hosts.h"

namespace companion::install {

namespace {

// The /tl command for the Pi coding agent: a manual command and nothing else.
constexpr std::string_view kExtension =
    R"ts(import type { ExtensionAPI } from "@earendil-works/pi-coding-agent";

// Adds the manual /tl command only. Installing this extension enables no lifecycle hook.
export default function (pi: ExtensionAPI) {
  pi.registerCommand("tl", {
    description: "Find reusable recipes or explicitly share an anonymized technical lesson",
    handler: async (args, ctx) => {
      if (args.trim() === "") {
        ctx.ui.notify("/tl search … | inspect … | context … | share …", "info");
        return;
      }
      pi.sendUserMessage("Use the tl skill for this explicit request: " + args);
    },
  });
}
)ts";

}  // namespace

std::string_view PiExtension() { return kExtension; }

}  // namespace companion::install
