#!/usr/bin/env python3
"""Opens the program's menu entry the way a Linux desktop does, on a display
of its own, and checks the terminal window it opens.

    open_entry.py --work DIR --expected-stdout FILE --patience SECONDS
                  --blocked-in-read PROGRAM [--program CONTROL] PACKAGE.deb

The package is unpacked into DIR (dpkg-deb -x), which then holds the
desktop's only data folder (XDG_DATA_DIRS, where the menus find entries) and
its program folder (PATH). GLib finds greeting.desktop there by its id, as
the menus of GNOME, Xfce or MATE do, and launches it as GNOME Shell does
(GDesktopAppInfo, the child not reaped by GLib). For Terminal=true GLib runs
the first terminal it knows of on PATH; here that is xterm, alone on PATH,
which logs every byte it receives from the terminal (XENVIRONMENT names the
log). Keys are typed into the window with xdotool, through the X server.

The log holds what the terminal received: the program's output (the file
--expected-stdout holds it) after the terminal's line discipline, which
writes each "\\n" as "\\r\\n" (ONLCR), and the echo of what was typed: typing
5 adds "5", and Enter adds "\\r\\n":

- the entry is the installed one, a menu would show it, it asks for a
  terminal;
- a terminal window opens, and the installed program in it blocks reading
  its terminal (seen in /proc by --blocked-in-read, the black-box runner's
  own look): it waits;
- 5 typed into the window: everything the terminal received before its echo
  is exactly the program's output (it wrote all of it before it blocked,
  and the echo comes after it on the same stream);
- Enter: the program ends, and so do the terminal and its window; the log
  then holds the output, "5", "\\r\\n", and nothing else.

Each awaited condition has the patience (--patience); none is a timing
check. Xvfb is this process's child and is killed if it dies (setpriv
--pdeathsig); xterm is its child too, and leaves with its display. Every
path out stops both, and then fails the run if any process started here is
still alive. DIR keeps the logs for a look after a failure.
"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from checks import Checks  # noqa: E402

PATIENCE = None  # seconds for each awaited condition (--patience)
GREETING = None  # the program's output, as the terminal receives it (--expected-stdout)
ECHO_OF_5 = b"5"
ECHO_OF_ENTER = b"\r\n"
ENTRY_ID = "greeting.desktop"
MARKER = "GREETING_DESKTOP_RUN"  # in the environment of everything started here


class Failure(Exception):
    pass


def wait_for(what, condition, give_up=None):
    """Polls condition() until it returns a true value, which it returns.
    give_up() may return a reason to stop early (what was awaited can no
    longer happen); reaching PATIENCE fails too."""
    deadline = time.monotonic() + PATIENCE
    while True:
        result = condition()
        if result:
            return result
        reason = give_up() if give_up else None
        if reason:
            raise Failure(f"{what}: {reason}")
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {PATIENCE} s")
        time.sleep(0.05)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class Run:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.log = os.path.join(self.work, "xterm.log")
        self.xvfb = None
        self.terminal = None  # pid of xterm, our child
        self.terminal_status = None
        self.tools = {}

    def tool(self, name):
        return self.tools[name]

    def x(self, *command, check=True):
        """An xdotool command on our display; its output."""
        run = subprocess.run([self.tool("xdotool"), *command], capture_output=True, text=True,
                             timeout=PATIENCE)
        if check and run.returncode != 0:
            raise Failure(f"xdotool {' '.join(command)} failed: {run.stderr.strip()}")
        return run.stdout.split()

    def prepare(self):
        for name in ("Xvfb", "xterm", "xdotool", "dpkg-deb", "setpriv"):
            self.tools[name] = getattr(self.args, name.replace("-", "_").lower(), None) or shutil.which(name)
            if not self.tools[name]:
                raise Failure(f"{name} not found")
        shutil.rmtree(self.work, ignore_errors=True)
        for folder in ("root", "terminal", "home", "config", "runtime"):
            os.makedirs(os.path.join(self.work, folder))
        os.chmod(os.path.join(self.work, "runtime"), 0o700)
        subprocess.run([self.tool("dpkg-deb"), "-x", self.args.package,
                        os.path.join(self.work, "root")], check=True)
        self.root = os.path.join(self.work, "root", "usr")
        if self.args.program:
            shutil.copy(self.args.program, os.path.join(self.root, "bin", "greeting"))
        self.program = os.path.realpath(os.path.join(self.root, "bin", "greeting"))
        # The only terminal GLib can find: its list starts with other terminals
        # (gnome-terminal, konsole, ...) that may be installed here.
        os.symlink(self.tool("xterm"), os.path.join(self.work, "terminal", "xterm"))
        resources = os.path.join(self.work, "xterm-resources")
        with open(resources, "w", encoding="utf-8") as f:
            f.write(f"XTerm*logging: true\nXTerm*logFile: {self.log}\n")
        # The desktop session the entry is opened in. GLib reads these when
        # first asked, so they are set before it is loaded.
        os.environ.update({
            MARKER: self.work,
            "PATH": f"{self.root}/bin:{self.work}/terminal",
            "XDG_DATA_DIRS": f"{self.root}/share",
            "HOME": os.path.join(self.work, "home"),
            "XDG_DATA_HOME": os.path.join(self.work, "home", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "XDG_CONFIG_DIRS": os.path.join(self.work, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "runtime"),
            # No session bus: GLib's note that it launched something goes nowhere.
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.work}/runtime/no-bus",
            "XENVIRONMENT": resources,
        })
        for name in ("XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY", "XAUTHORITY"):
            os.environ.pop(name, None)

    def start_display(self):
        # Xvfb picks a free display and writes its number once it accepts
        # clients.
        reader, writer = os.pipe()
        with open(os.path.join(self.work, "xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(
                [self.tool("setpriv"), "--pdeathsig", "KILL", "--", self.tool("Xvfb"), "-displayfd",
                 str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                pass_fds=[writer], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(writer)
        number = b""
        deadline = time.monotonic() + PATIENCE
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            if select.select([reader], [], [], 1)[0]:
                chunk = os.read(reader, 16)
                if not chunk:
                    break
                number += chunk
        os.close(reader)
        if not number.strip().isdigit():
            raise Failure(f"Xvfb gave no display number: {read_bytes(self.work + '/xvfb.log')!r}")
        os.environ["DISPLAY"] = f":{number.strip().decode()}"
        geometry = self.x("getdisplaygeometry", check=False)
        if geometry != ["1024", "768"]:
            raise Failure(f"display {os.environ['DISPLAY']} does not answer as the one started: "
                          f"{geometry}{self.display_state()}")
        print(f"Xvfb (pid {self.xvfb.pid}) serves display {os.environ['DISPLAY']}")

    def open_entry(self):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib

        app = Gio.DesktopAppInfo.new(ENTRY_ID)
        if app is None:
            raise Failure(f"no {ENTRY_ID} in XDG_DATA_DIRS={os.environ['XDG_DATA_DIRS']}")
        installed = os.path.join(self.root, "share", "applications", ENTRY_ID)
        check(f"{ENTRY_ID} is found in the install's applications folder",
              app.get_filename() == installed, app.get_filename())
        listed = [a for a in Gio.AppInfo.get_all() if a.get_id() == ENTRY_ID]
        check("a menu lists and shows it", listed and listed[0].should_show())
        check("it opens in a terminal", app.get_boolean("Terminal"))

        def started(_app, pid, _data):
            self.terminal = pid
        flags = GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD
        # The terminal's own messages (a font it lacks) go to a file, as a
        # desktop sends them to its journal.
        with open(os.devnull, "rb") as nothing, \
                open(os.path.join(self.work, "terminal-messages.log"), "wb") as messages:
            if not app.launch_uris_as_manager_with_fds(
                    [], None, flags, None, None, started, None,
                    nothing.fileno(), messages.fileno(), messages.fileno()):
                raise Failure("GLib did not launch it")
        if self.terminal is None:
            raise Failure("GLib launched it but gave no process id")
        wait_for("the launched process becomes xterm",
                 lambda: self.exe(self.terminal) == os.path.realpath(self.tool("xterm")),
                 self.terminal_gone)
        print(f"GLib opened it in xterm (pid {self.terminal})")

    # What can be seen of the processes.
    @staticmethod
    def exe(pid):
        try:
            return os.readlink(f"/proc/{pid}/exe")
        except OSError:
            return None

    def terminal_gone(self):
        if self.terminal_status is None:
            pid, status = os.waitpid(self.terminal, os.WNOHANG)
            if pid:
                self.terminal_status = status
        if self.terminal_status is not None:
            messages = read_bytes(os.path.join(self.work, "terminal-messages.log"))
            return (f"the terminal ended; it received {read_bytes(self.log)!r}"
                    + (f"; its messages: {messages.decode(errors='replace').strip()}"
                       if messages else "") + self.display_state())
        return None

    def display_state(self):
        """What became of Xvfb, if it ended."""
        if self.xvfb is None or self.xvfb.poll() is None:
            return ""
        return (f"; Xvfb had ended, status {self.xvfb.returncode}: "
                f"{read_bytes(os.path.join(self.work, 'xvfb.log')).decode(errors='replace')}")

    def program_in_terminal(self):
        """The pid of the installed program, xterm's child, once it runs."""
        try:
            children = read_bytes(f"/proc/{self.terminal}/task/{self.terminal}/children").split()
        except OSError:
            return None
        for child in children:
            if self.exe(int(child)) == self.program:
                return int(child)
        return None

    def blocked_reading_terminal(self, pid):
        """Whether a thread of pid sits in a read of its terminal (its
        standard input), as the black-box runner sees it."""
        return subprocess.run([self.args.blocked_in_read, str(pid), f"/proc/{pid}/fd/0"],
                              stdout=subprocess.DEVNULL, check=False).returncode == 0

    def window(self):
        """Our display's one visible window (everything on it is ours)."""
        found = self.x("search", "--onlyvisible", "--class", "xterm", check=False)
        return found[0] if found else None

    def exercise(self):
        window = wait_for("a terminal window opens", self.window, self.terminal_gone)
        program = wait_for("the installed program runs in it", self.program_in_terminal,
                           self.terminal_gone)
        wait_for("the program waits, blocked reading its terminal",
                 lambda: self.blocked_reading_terminal(program), self.terminal_gone)
        print("ok: the program waits, blocked reading its terminal")

        def focused():
            self.x("windowfocus", window)
            return self.x("getwindowfocus") == [window]
        wait_for("the window takes the keyboard", focused, self.terminal_gone)

        def echoed():
            log = read_bytes(self.log)
            return log if log.endswith(ECHO_OF_5) else None
        self.x("key", "5")
        received = wait_for("the terminal echoes the 5 typed", echoed, self.terminal_gone)
        check(f"before the echo, the terminal received exactly {GREETING!r}",
              received == GREETING + ECHO_OF_5,
              f"it received {received[:-len(ECHO_OF_5)]!r}, then the echo")

        self.x("key", "Return")
        try:
            wait_for("Enter ends the program and its terminal",
                     lambda: self.terminal_gone() is not None)
        except Failure as error:
            state = ("still waits" if self.blocked_reading_terminal(program)
                     else "runs" if os.path.exists(f"/proc/{program}") else "has ended")
            raise Failure(f"{error}; the program {state}, "
                          f"the terminal received {read_bytes(self.log)!r}") from None
        # xterm exits 0 once its program has ended; killed, or cut off from
        # its display, it does not.
        status = self.terminal_status
        check("the terminal ended because its program did (status 0)",
              os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
              describe_status(status) + self.display_state())
        check("the terminal's window is gone", self.window() is None)
        # xterm leaves as soon as it sees its program end, reading no more:
        # the echo of Enter, queued just before the program woke, is mostly
        # in the log, but may be cut short. Anything else is not.
        received = read_bytes(self.log)
        whole = GREETING + ECHO_OF_5 + ECHO_OF_ENTER
        check(f"in all, the terminal received {whole!r} (its end may be cut short)",
              received.startswith(GREETING + ECHO_OF_5) and whole.startswith(received),
              f"it received {received!r}")

    def stop(self):
        """Stops what this run started, on every path; then checks that no
        process of the run is left."""
        if self.terminal is not None and self.terminal_status is None:
            stop_child(self.terminal, "xterm")
        if self.xvfb is not None and self.xvfb.poll() is None:
            stop_child(self.xvfb.pid, "Xvfb")
        left = []
        for _ in range(100):
            left = processes_marked(self.work)
            if not left:
                return
            time.sleep(0.1)
        for pid, name in left:
            print(f"left running: {name} (pid {pid}); killing it")
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        raise Failure(f"processes of this run were left: {left}")


def describe_status(status):
    if os.WIFSIGNALED(status):
        return f"killed by {signal.Signals(os.WTERMSIG(status)).name}"
    return f"exit status {os.WEXITSTATUS(status)}"


def stop_child(pid, name):
    try:
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.waitpid(pid, os.WNOHANG)[0]:
                return
            time.sleep(0.05)
        print(f"{name} (pid {pid}) did not end on SIGTERM; killing it")
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def processes_marked(work):
    """(pid, name) of every live process but this one whose environment
    carries this run's marker."""
    marker = f"{MARKER}={work}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        stat = read_bytes(f"/proc/{entry}/stat")
        if not stat or stat.rsplit(b")", 1)[1].split()[0] == b"Z":
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.append((int(entry), read_bytes(f"/proc/{entry}/comm").decode().strip()))
        except OSError:
            continue
    return found


# What failed: the checks by their description, anything else as "error: ...".
checks = Checks()
failed = checks.failed

# The checks of the greeting's bytes, which a control program fails.
BYTE_CHECKS = ("before the echo, the terminal received exactly",
               "in all, the terminal received")


def check(what, condition, detail=""):
    checks.expect(what, condition, detail)


def stopped(number, _frame):
    raise Failure(f"stopped by signal {signal.Signals(number).name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True, help="scratch folder, emptied first")
    parser.add_argument("--expected-stdout", required=True,
                        help="a file holding exactly what the program writes")
    parser.add_argument("--patience", required=True, type=int,
                        help="seconds each awaited condition may take")
    parser.add_argument("--blocked-in-read", required=True,
                        help="the program that tells whether a process waits in a read")
    parser.add_argument("--xvfb")
    parser.add_argument("--xterm")
    parser.add_argument("--xdotool")
    parser.add_argument("--dpkg-deb")
    parser.add_argument("--program", help="a control program, installed in place of the package's "
                        "program: the run passes when it fails the greeting's byte checks only")
    parser.add_argument("package", help="the .deb whose menu entry is opened")
    args = parser.parse_args()
    global PATIENCE, GREETING
    PATIENCE = args.patience
    with open(args.expected_stdout, "rb") as f:
        GREETING = f.read().replace(b"\n", b"\r\n")  # the terminal's ONLCR
    sys.stdout.reconfigure(line_buffering=True)
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stopped)

    run = Run(args)
    try:
        run.prepare()
        run.start_display()
        run.open_entry()
        run.exercise()
    except (Failure, KeyboardInterrupt, subprocess.SubprocessError, OSError) as error:
        print(f"FAIL: {str(error) or 'interrupted'}")
        failed.append(f"error: {error}")
    finally:
        try:
            run.stop()
        except Failure as error:
            print(f"FAIL: {error}")
            failed.append(f"error: {error}")
    if args.program:
        # A control passes when the run went through and only the checks of
        # the greeting's bytes failed, the first of them among them.
        if failed and failed[0].startswith(BYTE_CHECKS[0]) and all(
                what.startswith(BYTE_CHECKS) for what in failed):
            print(f"ok: the control failed the byte checks, and only them ({len(failed)})")
            return 0
        print("FAIL: the control should fail the checks of the greeting's bytes and no other: "
              + ("it passed every check" if not failed else "; ".join(failed)))
        return 1
    if failed:
        print(f"{len(failed)} check(s) failed; logs in {run.work}")
        return 1
    print("the menu entry opens the program in a terminal window, which closes after 5 and Enter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
