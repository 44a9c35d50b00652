#!/usr/bin/env bash
# A time-stamp server named for the Authenticode signatures is asked, and
# one that gives no time-stamp stops the pack, rather than letting a release
# go out with signatures that end with their certificate. The server here
# takes each connection on a loopback port, notes it and closes it without
# an answer; cpack packs with the throwaway key of KEYS (make_keys.sh) and
# that server's URL into OUT, emptied first, which keeps what cpack said.
# The connection itself shows that the server was asked, whatever words
# the osslsigncode at hand uses for its failure.
#   check_timestamp.sh KEYS OUT CPACK CPACK_CONFIG PYTHON3
set -uo pipefail
# shellcheck source=tests/lib/checks.sh
source "$(dirname "$0")/../lib/checks.sh"
keys=$(realpath "$1") out=$2 cpack=$3 config=$4 python=$5
fresh_folder "$out"
asked=$out/connections
: >"$asked"
# Tied to this script: it goes when the script does, however it ends.
exec 3< <(exec setpriv --pdeathsig KILL -- "$python" -c '
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    with open(sys.argv[1], "a", encoding="utf-8") as log:
        log.write("asked\n")
    connection.close()
' "$asked")
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
if ! read -r -t 60 port <&3; then
    fail "the server that gives no time-stamp did not start"
    finish "the time-stamp server named for the signatures"
fi
url=http://127.0.0.1:$port/
status=0
GREETING_AUTHENTICODE_PFX=$keys/codesign.p12 GREETING_AUTHENTICODE_PASSWORD_FILE=$keys/password \
    GREETING_AUTHENTICODE_TIMESTAMP_URL=$url \
    "$cpack" --config "$config" -B "$out" >"$out/cpack.log" 2>&1 || status=$?
check "osslsigncode asked $url for a time-stamp" test -s "$asked"
check "cpack failed when no time-stamp came (status $status; $out/cpack.log)" test "$status" -ne 0
made=$(find "$out" -maxdepth 1 \( -name '*.zip' -o -name '*.msi' \) -printf '%f ')
check "no download was made (${made:-none})" test -z "$made"
finish "the time-stamp server named for the signatures"
