"""Reads merged Claude files with Python's own JSON reader and checks them.

Usage: claude_check.py COMPANION_PATH CONFIG_PATH (BEFORE AFTER)...
BEFORE is the file as it was, or "-" when there was none; AFTER is the merged file.
Each AFTER must hold the companion's entry under mcpServers.tovo and, besides it,
every value of BEFORE. Prints "ok".
"""

import json
import sys


def check(companion, config, before_path, after_path):
    before = "{}" if before_path == "-" else open(before_path, "rb").read().decode("utf-8")
    after = open(after_path, "rb").read().decode("utf-8")
    merged = json.loads(after)
    want = {
        "args": ["mcp"],
        "command": companion,
        "env": {"TOVO_AGENT_CONFIG": config},
        "type": "stdio",
    }
    servers = merged.get("mcpServers")
    assert isinstance(servers, dict), after_path
    assert servers.get("tovo") == want, (after_path, servers.get("tovo"))
    original = json.loads(before)
    del servers["tovo"]
    if "mcpServers" not in original and servers == {}:
        del merged["mcpServers"]
    assert merged == original, (after_path, merged, original)
    assert not after.endswith("\n"), after_path


def main(argv):
    companion, config, files = argv[1], argv[2], argv[3:]
    assert files and len(files) % 2 == 0, "expected pairs of files"
    for i in range(0, len(files), 2):
        check(companion, config, files[i], files[i + 1])
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
