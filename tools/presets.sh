#!/usr/bin/env bash
# Prints the names of the presets of one kind, one a line, in the order
# CMakePresets.json gives them: the one list of the platforms this project
# builds, tests and ships. Fails when there is none, so that a loop over them
# never passes by doing nothing.
#   presets.sh configure|build|test|package
set -euo pipefail
cd "$(dirname "$0")/.."
listing=$(cmake --list-presets="${1:?usage: $0 configure|build|test|package}")
names=$(sed -n 's/^  "\([^"]*\)".*/\1/p' <<<"$listing")
if [[ -z $names ]]; then
    echo "presets.sh: no $1 presets in CMakePresets.json" >&2
    exit 1
fi
echo "$names"
