#!/usr/bin/env bash
# rpmlint on the RPM, with the package's settings (packaging/rpm/). Signed
# as `make dist` signs it (GREETING_SIGNING_KEY names the key, with gpg's
# keyring in GNUPGHOME), the RPM must carry that key's good signature:
# rpmlint checks it (rpm -Kv) against an RPM database that holds that key
# alone, in WORK (emptied first), which .rpmmacros in the HOME it is given
# names. Unsigned, a missing signature is allowed (rpmlint-unsigned.toml).
#   check_rpmlint.sh RPMLINT WORK RPM SETTINGS_FOLDER
set -euo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
rpmlint=$1 work=$2 package=$3 settings=$4
fresh_folder "$work"
work=$(realpath "$work")
mkdir "$work/settings"
cp "$settings/rpmlint.toml" "$work/settings/"
if [[ -n ${GREETING_SIGNING_KEY:-} ]]; then
    echo "signed by $GREETING_SIGNING_KEY: rpmlint checks its signature with that key alone"
    gpg --batch --armor --export "$GREETING_SIGNING_KEY" >"$work/key.asc"
    rpmkeys --dbpath "$work/rpmdb" --import "$work/key.asc"
    mkdir "$work/home"
    printf '%%_dbpath %s\n' "$work/rpmdb" >"$work/home/.rpmmacros"
    export HOME=$work/home
else
    echo "unsigned (GREETING_SIGNING_KEY names no key): rpmlint allows a missing signature"
    cp "$settings/rpmlint-unsigned.toml" "$work/settings/"
fi
exec "$rpmlint" -c "$work/settings" "$package"
