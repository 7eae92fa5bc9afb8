"""Reads merged Codex files with Python's own TOML reader (tomllib) and checks them.

Usage: codex_check.py COMPANION_PATH CONFIG_PATH (BEFORE AFTER)...
BEFORE is the file as it was, or "-" when there was none; AFTER is the merged file.
Each AFTER must hold the companion's entry under mcp_servers.tovo, read back exactly
the values of BEFORE besides it, and keep every byte of BEFORE: BEFORE is either a
prefix of AFTER or AFTER with one inserted run of bytes removed. Prints "ok".
"""

import sys
import tomllib


def check(companion, config, before_path, after_path):
    before = b"" if before_path == "-" else open(before_path, "rb").read()
    after = open(after_path, "rb").read()
    merged = tomllib.loads(after.decode("utf-8"))
    want = {"command": companion, "args": ["mcp"], "env": {"TOVO_AGENT_CONFIG": config}}
    servers = merged.get("mcp_servers")
    assert isinstance(servers, dict), after_path
    assert servers.get("tovo") == want, (after_path, servers.get("tovo"))
    original = tomllib.loads(before.decode("utf-8"))
    del servers["tovo"]
    if "mcp_servers" not in original and servers == {}:
        del merged["mcp_servers"]
    assert merged == original, (after_path, merged, original)
    head = 0
    while head < len(before) and before[head] == after[head]:
        head += 1
    added = len(after) - len(before)
    assert added > 0 and after[:head] + after[head + added :] == before, after_path


def main(argv):
    companion, config, files = argv[1], argv[2], argv[3:]
    assert files and len(files) % 2 == 0, "expected pairs of files"
    for i in range(0, len(files), 2):
        check(companion, config, files[i], files[i + 1])
    print("ok")


if __name__ == "__main__":
    main(sys.argv)
