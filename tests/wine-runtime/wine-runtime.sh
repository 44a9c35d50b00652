#!/usr/bin/env bash
# Starts or stops a Wine runtime for the Windows tests: a persistent
# wineserver for one prefix and the prefix booted and, with --display, a
# virtual X display (Xvfb) that every Wine process of the prefix shares,
# where its first console window has been opened and closed, on a desktop
# kept for the runtime's whole life;
# with --fresh, the prefix is made anew, so that nothing an earlier run did
# in it is there.
#   wine-runtime.sh up|down STATE_DIR WINE [--display] [--fresh]
# WINEPREFIX, WINESERVER, GREETING_PATIENCE_SECONDS (how long a wait for an
# outcome lasts, tests/Facts.cmake) and HOME (where Wine writes the menus
# and icons of what is installed in the prefix) come from the environment
# (CTest sets them; HOME is made if it is not there).
# STATE_DIR keeps what "down" needs: the display's name (display), the
# process ids of Xvfb and of the watcher (xvfb.pid, watcher.pid), and the
# desktop's process (desktop: its id and start time).
#
# What "up" starts outlives it, for the tests that follow, but not the run
# that started it: a watcher tears the runtime down once the process that
# ran "up" (CTest) is gone, so a Ctrl+C or a stopped run leaves nothing
# running. The desktop's keeper, a Wine program, reads an input that only
# the watcher holds open, and ends when the watcher does, however it ends.
# As a last resort the wineserver also leaves by itself five minutes after
# its last client, and the watcher after three hours.
set -uo pipefail
action=${1:-} state=${2:-} wine=${3:-}
display_wanted='' fresh=''
if [[ $action != watch ]]; then
    for option in "${@:4}"; do
        case $option in
        --display) display_wanted=yes ;;
        --fresh) fresh=yes ;;
        *)
            echo "usage: $0 up|down STATE_DIR WINE [--display] [--fresh]" >&2
            exit 2
            ;;
        esac
    done
fi
: "${WINEPREFIX:?}" "${WINESERVER:?}" "${GREETING_PATIENCE_SECONDS:?}" "${HOME:?}"
patience=$GREETING_PATIENCE_SECONDS
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/lib/processes.sh
source "$here/../lib/processes.sh"

say() { echo "wine runtime ($WINEPREFIX): $*"; }

# Process ids of the Wine processes (server, loader, helpers) of this prefix.
wine_processes() {
    local proc exe
    for proc in /proc/[0-9]*; do
        exe=$(readlink "$proc/exe" 2>/dev/null) || continue
        [[ $exe == *wine* ]] || continue
        # grep reads the NUL-separated file itself: no pipe whose writer
        # could die of SIGPIPE once grep has its match.
        if grep -qzxF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null; then
            echo -n "${proc#/proc/} "
        fi
    done
}

# Waits up to SECONDS for the prefix's processes to end; the ones left are
# in "left".
wine_processes_gone_within() {
    local deadline=$((SECONDS + $1))
    until left=$(wine_processes) && [[ -z $left ]]; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Stops everything of this runtime that still runs, carrying on past any
# failure; fails at the end if something would not stop.
teardown() {
    local failures=0 left pid pids
    if [[ -f $state/display ]]; then
        DISPLAY=$(cat "$state/display")
        export DISPLAY
    fi
    timeout "$patience" "$WINESERVER" -k </dev/null >/dev/null 2>&1
    # -w returns once the server has gone, with every process of the prefix.
    timeout "$patience" "$WINESERVER" -w </dev/null >/dev/null 2>&1 ||
        say "the wineserver did not go within $patience s"
    # A process that was starting as the server went (seen: rpcss.exe,
    # started for a service the server was killing) can outlive it, waiting
    # for an answer that never comes: with its server gone it can do
    # nothing more, and it is killed, with a word. The waits end by the
    # clock: one look at every process takes a second on a loaded machine.
    if ! wine_processes_gone_within 10; then
        read -ra pids <<<"$left"
        for pid in "${pids[@]}"; do
            say "killed Wine process $pid, left after the server went:" \
                "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
        done
        kill -KILL "${pids[@]}" 2>/dev/null
        if ! wine_processes_gone_within 10; then
            say "Wine processes still running: $left"
            failures=$((failures + 1))
        fi
    fi
    if [[ -f $state/xvfb.pid ]]; then
        read -r pid <"$state/xvfb.pid"
        if [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == */Xvfb ]]; then
            kill "$pid" 2>/dev/null
            if ! timeout 30 tail --pid="$pid" -f /dev/null; then
                kill -KILL "$pid" 2>/dev/null
                say "Xvfb (pid $pid) had to be killed"
            fi
            say "Xvfb (pid $pid) stopped"
        fi
    fi
    rm -f "$state/display" "$state/xvfb.pid" "$state/displayfd" "$state/keeper.in" \
        "$state/keeper.log" "$state/desktop"
    ((failures == 0))
}

# The id and start time of the desktop's process (explorer.exe /desktop),
# which owns its windows on the display.
desktop_process() {
    local pid
    for pid in $(wine_processes); do
        if [[ $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) == *'\explorer.exe /desktop '* ]]; then
            echo "$pid $(started_at "$pid")"
        fi
    done
}

stop_watcher() {
    local pid
    [[ -f $state/watcher.pid ]] || return 0
    read -r pid <"$state/watcher.pid"
    if [[ $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) == *"wine-runtime.sh watch $state "* ]]; then
        kill "$pid" 2>/dev/null
        timeout 10 tail --pid="$pid" -f /dev/null
    fi
    rm -f "$state/watcher.pid"
}

start_display() {
    local xvfb number
    # Xvfb picks a free display and writes its number to the pipe once it
    # accepts clients; the pipe is read up to the newline before it closes.
    # No key repeats (-r): xdotool lets go of Shift before the key it
    # shifted, and when it stalls longer than the repeat delay in between
    # (seen in the guest: "%ERRORLEVEL%" typed as "%5ERRORLEVEL%"), the
    # server would repeat the bare key. By default it also resets itself
    # each time its last client leaves, and cuts off a client that connects
    # meanwhile ("Connection reset by peer"): a Wine program that starts
    # then fails to load its X11 driver, and an xdotool that starts then
    # finds no display. -noreset: never.
    mkfifo "$state/displayfd"
    setsid Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp -r \
        </dev/null >/dev/null 2>"$state/xvfb.log" 3>"$state/displayfd" &
    xvfb=$!
    echo "$xvfb" >"$state/xvfb.pid"
    if ! read -r -t "$patience" number <"$state/displayfd" || [[ -z $number ]]; then
        say "Xvfb gave no display number within $patience s:"
        cat "$state/xvfb.log"
        return 1
    fi
    rm -f "$state/displayfd"
    export DISPLAY=:$number
    echo "$DISPLAY" >"$state/display"
    say "Xvfb (pid $xvfb) serves display $DISPLAY"
}

# In "up": says why it stops, tears down what it started, and fails.
give_up() {
    say "$*"
    stop_watcher
    teardown
    exit 1
}

# Runs COMMAND every tenth of a second until it succeeds, for up to the
# patience; fails if it never did.
poll() {
    local deadline=$((SECONDS + patience))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# The keeper has echoed its line, or has ended.
keeper_answered() {
    grep -qs ready "$state/keeper.log" || ! kill -0 "$keeper" 2>/dev/null
}

# Exactly one desktop process runs: sets desktop to it.
one_desktop() {
    desktop=$(desktop_process)
    [[ -n $desktop && $desktop != *$'\n'* ]]
}

case $action in
up)
    mkdir -p "$state" || exit 1
    # Whatever a previous run left goes first.
    stop_watcher
    teardown || exit 1
    # The watcher comes before anything it would have to stop, so that
    # nothing outlives the run even when "up" itself is cut short; a
    # Ctrl+C or a TERM of "up" tears down at once. Its descriptor 3 holds
    # the desktop keeper's input open (below): a named pipe, opened for
    # reading and writing so that the open waits for no other end.
    owner=$PPID
    mkfifo "$state/keeper.in" || exit 1
    setsid bash "$here/wine-runtime.sh" watch "$state" "$wine" "$owner" "$(started_at "$owner")" \
        </dev/null >"$state/watcher.log" 2>&1 3<>"$state/keeper.in" &
    watcher=$!
    echo "$watcher" >"$state/watcher.pid"
    booting=
    trap 'say "interrupted; tearing down"; [[ -n $booting ]] && kill "$booting" 2>/dev/null
          stop_watcher; teardown; exit 1' INT TERM
    if [[ -n $fresh ]]; then
        rm -rf --one-file-system "$WINEPREFIX"
        # A home of the runtime's own (the tests give it one in STATE_DIR)
        # goes with it: the menus and icons Wine made there for what was
        # installed in the prefix.
        if [[ $HOME == "$state"/* ]]; then
            rm -rf --one-file-system "$HOME"
        fi
        say "the prefix is made anew"
    fi
    mkdir -p "$HOME" || give_up "cannot make $HOME"
    # The wineserver works in the prefix's folder, and fails without it.
    mkdir -p "$WINEPREFIX" || give_up "cannot make $WINEPREFIX"
    if [[ -n $display_wanted ]]; then
        start_display || give_up "no display"
    fi
    # Every process started here outlives this script: their standard
    # streams are detached so that none of them holds CTest's pipes open;
    # the server's errors go to a file, which it keeps open. Without this
    # server, wineboot would start one of its own, which leaves as soon as
    # no program runs, taking the booted services and the desktop with it.
    "$WINESERVER" -p300 </dev/null >/dev/null 2>"$state/wineserver.log" ||
        give_up "$WINESERVER -p300 failed: $(cat "$state/wineserver.log")"
    # Without address randomization, as the runners start Wine (FixedAddresses
    # in tests/support): Debian's Wine has no preloader, and a randomized
    # heap can take the fixed address Wine needs. The services wineboot
    # starts inherit it. In the background, so that a signal to this script
    # is taken at once.
    timeout 600 setarch -R "$wine" wineboot -i </dev/null >/dev/null 2>&1 &
    booting=$!
    wait "$booting" || give_up "wineboot failed"
    if [[ -n $display_wanted ]]; then
        # The desktop, explorer.exe /desktop, owns the prefix's windows on
        # the display. The wineserver closes it a second after the last
        # program using it ends, and the next window starts a new one,
        # whose start sometimes fails to load the X11 driver ("The explorer
        # process failed to start"): every window of that desktop is then
        # made without a driver, and none appears on the display. So one
        # desktop serves the runtime's whole life, kept by a program that
        # never ends: find.exe, which has no window, reading an input whose
        # only writer is the watcher, so that it ends when the watcher does,
        # however the watcher ends ("down" stops it with the rest). It uses
        # the desktop once it echoes the line written to it here.
        setarch -R "$wine" find.exe ready <"/proc/$watcher/fd/3" >"$state/keeper.log" 2>&1 &
        keeper=$!
        echo ready 2>/dev/null >"/proc/$watcher/fd/3" || give_up "the watcher is gone"
        if ! poll keeper_answered || ! grep -qs ready "$state/keeper.log"; then
            give_up "the desktop's keeper (find.exe) did not start within $patience s:" \
                "$(cat "$state/keeper.log" 2>/dev/null)"
        fi

        # A prefix's first console window takes far longer than the next
        # ones (the desktop's process, the console's fonts), longer than a
        # case's patience on a loaded or emulated machine: one is opened,
        # waited for on the display and closed here, before any case.
        warmed=$SECONDS
        # Under the same name as wineboot, so that an interrupt ends it too.
        # Its errors, and those of what it starts (the desktop's process
        # among them, for the runtime's whole life), go to warm-up.log.
        WINEDEBUG=+timestamp,err+all,warn+module,fixme-all setarch -R "$wine" start /wait cmd.exe \
            </dev/null >/dev/null 2>"$state/warm-up.log" &
        booting=$!
        until xdotool search --name '\\cmd\.exe$' >/dev/null 2>&1; do
            if ! kill -0 "$booting" 2>/dev/null; then
                wait "$booting"
                give_up "the first console window's start ended, with status $?, before its" \
                    "window appeared; it said:"$'\n'"$(cat "$state/warm-up.log")"
            fi
            ((SECONDS - warmed < 600)) ||
                give_up "no console window appeared within 600 s; its start said:"$'\n'"$(cat "$state/warm-up.log")"
            sleep 0.5
        done
        setarch -R "$wine" taskkill /f /im cmd.exe </dev/null >/dev/null 2>&1
        timeout "$patience" tail --pid="$booting" -f /dev/null ||
            give_up "the first console window's start did not end within $patience s"
        say "the first console window opened and closed in $((SECONDS - warmed)) s"
        # The desktop's process, which "down" expects to find still there
        # (one, once any desktop wineboot opened has gone).
        poll one_desktop ||
            give_up "not one desktop process after the first console window: ${desktop:-none}"
        echo "$desktop" >"$state/desktop"
        say "the desktop's process: explorer.exe, pid ${desktop%% *}"
    fi
    trap - INT TERM
    say "ready${DISPLAY:+ on display $DISPLAY}; torn down when process $owner ($(cat "/proc/$owner/comm" 2>/dev/null)) ends"
    ;;
down)
    # The desktop the first console window opened on must still be there:
    # had it been closed, every window after it came on a new one.
    desktop_kept=yes
    if [[ -s $state/desktop ]]; then
        read -r pid start <"$state/desktop"
        if [[ $(started_at "$pid") != "$start" ]]; then
            say "the desktop's process (explorer.exe, pid $pid) ended during the run:" \
                "the desktop was closed, and the windows after it opened on a new one"
            desktop_kept=
        fi
    fi
    stop_watcher
    if teardown && [[ -n $desktop_kept ]]; then
        say "stopped; no Wine process left"
    else
        exit 1
    fi
    ;;
watch)
    # Internal: waits for the owner (pid and start time) to go, then tears down.
    owner=$4 owner_start=$5
    deadline=$((SECONDS + 3 * 3600))
    while [[ $(started_at "$owner") == "$owner_start" ]] && ((SECONDS < deadline)); do
        sleep 1
    done
    say "process $owner is gone; tearing down"
    rm -f "$state/watcher.pid"
    teardown
    ;;
*)
    echo "usage: $0 up|down STATE_DIR WINE [--display] [--fresh]" >&2
    exit 2
    ;;
esac
