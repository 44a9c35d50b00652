#!/usr/bin/env python3
"""Compiles SOURCE into OUTPUT with the very command that compiled OBJECT, as
the build's compile database (compile_commands.json) records it: the same
compiler, flags, definitions and folder, only the source, the output and
the dependency file's options changed, and EXTRA flags added at the end.

    compile_like.py COMPILE_COMMANDS OBJECT SOURCE OUTPUT [EXTRA...]

Per-file flags (set_source_files_properties) are in the command too, so
what the probe shows holds for OBJECT itself.
"""
import json
import os
import shlex
import subprocess
import sys


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    database, wanted, source, output, *extra = sys.argv[1:]
    wanted = os.path.realpath(wanted)
    with open(database, encoding="utf-8") as f:
        entries = json.load(f)
    for entry in entries:
        words = entry.get("arguments") or shlex.split(entry["command"])
        folder = entry["directory"]
        if "-o" not in words:
            continue
        made = os.path.realpath(os.path.join(folder, words[words.index("-o") + 1]))
        if made != wanted:
            continue
        command = []
        skip = 0
        for word in words:
            if skip:
                skip -= 1
            elif word in ("-MT", "-MF", "-MQ"):
                skip = 1
            elif word in ("-MD", "-MMD"):
                pass
            elif word == "-o":
                skip = 1
                command += ["-o", os.path.abspath(output)]
            elif os.path.realpath(os.path.join(folder, word)) == os.path.realpath(
                    os.path.join(folder, entry["file"])):
                command.append(os.path.abspath(source))
            else:
                command.append(word)
        command += extra
        print(f"compile_like.py: {shlex.join(command)}")
        return subprocess.run(command, cwd=folder, check=False).returncode
    sys.exit(f"compile_like.py: {database} has no command that makes {wanted}")


if __name__ == "__main__":
    sys.exit(main())
