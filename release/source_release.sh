#!/usr/bin/env bash
# Writes the source release, OUT_DIR/greeting-VERSION.tar.gz: what someone
# needs to build, test and package the program without git. The build's
# target source_release runs it with the version and the release's date
# (SOURCE_DATE_EPOCH) that cmake/Packaging.cmake knows.
#   source_release.sh SOURCE_DIR OUT_DIR VERSION EPOCH
# It holds the paths below and nothing else: in a git checkout the files git
# tracks under them, in an unpacked release every file under them. The bytes
# depend on those files alone (sorted names, owner root, the release's date,
# gzip without name or time), so a checkout and the release unpacked from it
# make the same archive.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)

# Chosen, not everything in the repository: CI settings (.ci/) and git's own
# files stay out; so do build trees, which no entry here holds.
shipped=(
    greeting.cpp CMakeLists.txt CMakePresets.json Makefile README.md LICENSE
    .clang-format .clang-tidy .editorconfig
    bench cmake link man packaging release tests toolchains tools
)

version=${3:?usage: $0 SOURCE_DIR OUT_DIR VERSION EPOCH}
epoch=${4:?usage: $0 SOURCE_DIR OUT_DIR VERSION EPOCH}
top=greeting-$version
archive=$out_dir/$top.tar.gz

cd "$source_dir"
for path in "${shipped[@]}"; do
    [[ -e $path ]] || { echo "$source_dir/$path is missing" >&2; exit 1; }
done
list_files() {
    # A git checkout of its own (an unpacked release may sit inside another's
    # build folder, where git would answer for that checkout).
    if [[ $(git rev-parse --show-toplevel 2>/dev/null) == "$source_dir" ]]; then
        git ls-files -z -- "${shipped[@]}"
    else
        find "${shipped[@]}" -name __pycache__ -prune -o -type f -print0
    fi
}

mkdir -p "$out_dir"
list_files | LC_ALL=C sort -zu |
    tar --create --format=gnu --no-recursion --null --files-from=- \
        --transform="s,^,$top/," --owner=0 --group=0 --numeric-owner \
        --mtime="@$epoch" --mode='u=rwX,go=rX' |
    gzip -9n >"$archive.part"
mv "$archive.part" "$archive"
echo "$archive"
