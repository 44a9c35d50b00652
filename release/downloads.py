#!/usr/bin/env python3
"""Prints the files a build makes for a release, one a line: each download
its downloads.json names (cmake/Packaging.cmake writes it into the build
folder), and each one's bill of materials where it has one.

    downloads.py BUILD_DIR
"""
import json
import os
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(os.path.join(sys.argv[1], "downloads.json"), encoding="utf-8") as f:
        facts = json.load(f)
    if not facts["downloads"]:
        sys.exit(f"{sys.argv[1]}/downloads.json names no download")
    for download in facts["downloads"]:
        print(download["file"])
        if download["bill_of_materials"]:
            print(download["bill_of_materials"])


if __name__ == "__main__":
    main()
