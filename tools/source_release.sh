#!/usr/bin/env bash
# Writes the source release, OUT_DIR/greeting-VERSION.tar.gz: what someone
# needs to build, test and package the program without git.
#   source_release.sh SOURCE_DIR OUT_DIR
# It holds the paths below and nothing else: in a git checkout the files git
# tracks under them, in an unpacked release every file under them. The bytes
# depend on those files alone (sorted names, owner root, the date of the
# newest Debian changelog entry, gzip without name or time), so a checkout
# and the release unpacked from it make the same archive.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)

# Chosen, not everything in the repository: CI settings (.ci/) and git's own
# files stay out; so do build trees, which no entry here holds.
shipped=(
    greeting.cpp CMakeLists.txt CMakePresets.json Makefile README.md LICENSE
    .clang-format .clang-tidy .editorconfig
    bench cmake link man packaging tests toolchains tools
)

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")
[[ -n $version ]] || { echo "no VERSION in $source_dir/CMakeLists.txt" >&2; exit 1; }
# The archive's time stamps are the release's date, never today's: an empty
# date would make date(1) give today at midnight, and an archive that
# changes every day.
changelog=$source_dir/packaging/debian/changelog
release_date=$(sed -n '/^ -- .*>  /{s///p;q}' "$changelog")
if [[ -z $release_date ]] || ! epoch=$(date --date="$release_date" +%s 2>/dev/null); then
    echo "no release date in $changelog (its first ' -- NAME <MAIL>  DATE' line)" >&2
    exit 1
fi
top=greeting-$version
archive=$out_dir/$top.tar.gz

cd "$source_dir"
for path in "${shipped[@]}"; do
    [[ -e $path ]] || { echo "$source_dir/$path is missing" >&2; exit 1; }
done
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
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
