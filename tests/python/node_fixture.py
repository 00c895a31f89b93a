#!/usr/bin/env python3
"""node_exporter's own sysfs fixture as a fake machine for the Python module's tests:

  node_fixture.py TTAR PYTEST_ARGS...

unpacks the text archive into a temporary directory and runs pytest in umockdev's preload
with that tree as the machine's /sys, as the exporter's node-fixture test does."""

import os
import subprocess
import sys
import tempfile


def unpack_ttar(archive, into):
    """node_exporter's text archive of a file tree: "Directory:", "Path:" with "Lines:" of
    content (a last line ending in EOF has no newline; NULLBYTE is a zero byte) or "SymlinkTo:",
    each with its "Mode:"."""
    lines = open(archive, encoding="utf-8", errors="surrogateescape").read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("Directory: "):
            os.makedirs(os.path.join(into, line[11:]), exist_ok=True)
        elif line.startswith("Path: "):
            path = os.path.join(into, line[6:])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if lines[i].startswith("SymlinkTo: "):
                os.symlink(lines[i][11:], path)
                i += 1
                continue
            count = int(lines[i][7:])
            content = "\n".join(lines[i + 1:i + 1 + count]) + ("\n" if count else "")
            i += 1 + count
            if content.endswith("EOF\n"):
                content = content[:-4]
            with open(path, "wb") as f:
                f.write(content.replace("NULLBYTE", "\0").encode("utf-8", "surrogateescape"))


def main():
    archive, pytest_args = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as root:
        unpack_ttar(archive, root)
        env = dict(os.environ, UMOCKDEV_DIR=root)
        result = subprocess.run(["umockdev-wrapper", sys.executable, "-m", "pytest", *pytest_args],
                                env=env, timeout=100, check=False)
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
