/*
 * Checks that PiExtension returns the Pi extension's TypeScript source exactly, byte for byte,
 * including its line feeds and the ellipsis characters in the usage hint.
 */
#include <gtest/gtest.h>

#include <string>

#include "companion/install/hosts.h"

namespace companion::install {
namespace {

// Pinned as written: the file that Pi loads is compared byte for byte.
TEST(PiExtension, Text) {
  // The adjacent literals join into one string. Each \xe2\x80\xa6 triple is the UTF-8 encoding of
  // the ellipsis that the raw literal holds. A long source line is split across two literals
  // without adding a line feed.
  EXPECT_EQ(PiExtension(),
            "import type { ExtensionAPI } from \"@earendil-works/pi-coding-agent\";\n"
            "\n"
            "// Adds the manual /tl command only. Installing this extension enables no lifecycle "
            "hook.\n"
            "export default function (pi: ExtensionAPI) {\n"
            "  pi.registerCommand(\"tl\", {\n"
            "    description: \"Find reusable recipes or explicitly share an anonymized technical "
            "lesson\",\n"
            "    handler: async (args, ctx) => {\n"
            "      if (args.trim() === \"\") {\n"
            "        ctx.ui.notify(\"/tl search \xe2\x80\xa6 | inspect \xe2\x80\xa6 | context "
            "\xe2\x80\xa6 | share \xe2\x80\xa6\", \"info\");\n"
            "        return;\n"
            "      }\n"
            "      pi.sendUserMessage(\"Use the tl skill for this explicit request: \" + args);\n"
            "    },\n"
            "  });\n"
            "}\n");
}

}  // namespace
}  // namespace companion::install
