#!/usr/bin/env python3
"""Checks README.md's table of downloads against the downloads themselves:
it names each file a release has, and no other, and every versioned name
README.md mentions (the source release's folder too) carries the version
being released. A download's bill of materials (DOWNLOAD.cdx.json) is not
a row of its own: README.md says where they are.

    check_download_table.py README VERSION FILE...

FILE: the names of the files the release has, as the builds made them (what
each leg's package tests checked, and the source release).
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "lib"))
from checks import Checks  # noqa: E402


def main():
    readme, version, files = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    downloads = {name for name in files if not name.endswith(".cdx.json")}
    checks = Checks()
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    # The rows of the table under "## Downloads": its first cell names a file.
    section = text.split("\n## Downloads\n", 1)[-1].split("\n## ", 1)[0]
    listed = re.findall(r"^\| `(greeting[^`]*)` \|", section, re.MULTILINE)
    checks.expect(f"{readme} lists each download once", len(listed) == len(set(listed)),
                  ", ".join(sorted(n for n in listed if listed.count(n) > 1)))
    checks.expect(f"{readme} lists no file the release does not have",
                  not set(listed) - downloads, ", ".join(sorted(set(listed) - downloads)))
    checks.expect(f"{readme} lists every file the release has",
                  not downloads - set(listed), ", ".join(sorted(downloads - set(listed))))
    others = sorted({m for m in re.findall(r"greeting[-_](\d+\.\d+\.\d+)", text) if m != version})
    checks.expect(f"{readme} names no other version than {version}", not others,
                  ", ".join(others))
    return checks.finish(f"{readme}'s downloads")


if __name__ == "__main__":
    sys.exit(main())
