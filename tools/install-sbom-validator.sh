#!/usr/bin/env bash
# Installs the CycloneDX validator the package tests run on every
# download's bill of materials (tests/sbom/validate.js): CycloneDX's
# JavaScript library and its JSON schema validator, at the versions
# tests/sbom/package-lock.json pins, with npm ci, into
#   ${GREETING_CACHE_DIR:-/var/cache/greeting}/npm-sbom-validator
# outside the checkout. Nothing is done while the lock file installed there
# is the committed one. Without npm, as root, it installs Debian's nodejs
# and npm first; otherwise it says what is missing and fails.
set -euo pipefail
pinned=$(cd "$(dirname "$0")/../tests/sbom" && pwd)
dir=${GREETING_CACHE_DIR:-/var/cache/greeting}/npm-sbom-validator

# npm ci writes package-lock.json there before it is done; installed.json is
# the lock file of the last install that finished.
if cmp -s "$pinned/package-lock.json" "$dir/installed.json"; then
    echo "deps: the CycloneDX validator is installed in $dir"
    exit 0
fi
if ((EUID != 0)) && ! { mkdir -p "$dir" 2>/dev/null && [[ -w $dir ]]; }; then
    echo "deps: the CycloneDX validator is not installed in $dir" >&2
    echo "deps: install it with: sudo bash $0" >&2
    exit 1
fi
if ! command -v npm >/dev/null; then
    if ((EUID != 0)); then
        echo "deps: npm is missing (Debian packages nodejs, npm); install it with: sudo bash $0" >&2
        exit 1
    fi
    echo "deps: installing nodejs and npm"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
echo "deps: installing the CycloneDX validator into $dir"
mkdir -p "$dir"
rm -f "$dir/installed.json"
cp "$pinned/package.json" "$pinned/package-lock.json" "$dir/"
# No install scripts: the validator is plain JavaScript.
npm ci --prefix "$dir" --ignore-scripts --no-audit --no-fund --loglevel=error
cp "$pinned/package-lock.json" "$dir/installed.json"
echo "deps: installed the CycloneDX validator in $dir"
