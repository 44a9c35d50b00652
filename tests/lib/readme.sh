# shellcheck shell=bash
# README.md's commands, as the tests that run them read them: each set is a
# fenced block after a line "<!-- commands: NAME -->" (the repository
# group's apt and dnf commands, the source group's build commands).
#   source "$(dirname "$0")/../lib/readme.sh"

# readme_commands README NAME: the commands of README.md's block NAME: the
# fenced block after the line "<!-- commands: NAME -->".
readme_commands() {
    awk -v marker="<!-- commands: $2 -->" '
        $0 == marker { found = 1; next }
        found == 1 && /^```/ { found = 2; next }
        found == 2 && /^```/ { exit }
        found == 2 { print }' "$1"
}
