#!/usr/bin/env python3
"""Reads bundle directories apart from the client, for the pull tests.

Usage: bundle_state.py DIR...

Prints one JSON object per directory, one a line:
  entries      every entry below DIR, links not followed: "dir MODE", "link TARGET"
               or "file MODE SHA256-OF-THE-BYTES", by "/"-separated relative path
  temporaries  the relative paths of the files named ".tovo-pull-" and digits
  lock         "absent", "matches" (every node of tovo.lock.json has its recipe file
               beside it, holding exactly the canonical bytes its content hash names,
               and one line feed) or "mismatch"
  mismatched   the recipe files that the lock file names but that do not match it
"""

import hashlib
import json
import os
import re
import stat
import sys

TEMPORARY = re.compile(r"\.tovo-pull-[0-9]+")
DOMAIN = b"tovo.recipe.canonical.v1\x00"


def entries(root):
    out = {}
    for parent, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(parent, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            mode = "%04o" % stat.S_IMODE(st.st_mode)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = "link " + os.readlink(path)
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = "dir " + mode
            else:
                with open(path, "rb") as f:
                    out[rel] = "file %s %s" % (mode, hashlib.sha256(f.read()).hexdigest())
    return out


def lock_state(root):
    lock = os.path.join(root, "tovo.lock.json")
    if not os.path.lexists(lock):
        return "absent", []
    with open(lock, "rb") as f:
        manifest = json.loads(f.read())
    mismatched = []
    for node in manifest["nodes"]:
        content = node["content"]
        rel = "recipes/%s@%s.json" % (content["id"], content["version"])
        try:
            with open(os.path.join(root, rel), "rb") as f:
                data = f.read()
        except OSError:
            mismatched.append(rel)
            continue
        canonical = data[:-1]
        digest = "sha256:" + hashlib.sha256(DOMAIN + canonical).hexdigest()
        if not data.endswith(b"\n") or canonical.endswith(b"\n") or digest != node["content_hash"]:
            mismatched.append(rel)
    return ("mismatch" if mismatched else "matches"), mismatched


def main():
    for root in sys.argv[1:]:
        listed = entries(root)
        lock, mismatched = lock_state(root)
        print(json.dumps({
            "entries": listed,
            "temporaries": sorted(p for p, e in listed.items()
                                  if e.startswith("file") and TEMPORARY.fullmatch(os.path.basename(p))),
            "lock": lock,
            "mismatched": mismatched,
        }, sort_keys=True))


if __name__ == "__main__":
    main()
