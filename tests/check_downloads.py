#!/usr/bin/env python3
"""Checks that each download holds what it should, and that the program in it
is the one just built (and, where it can run here, that it greets).

    check_downloads.py --version V --program BUILT_PROGRAM [--launcher PROGRAM]
                       --man MAN_SOURCE ARCHIVE...

A .zip holds greeting.exe, README.md and LICENSE in one top folder; a .tar.gz
the program, its manual page, README.md and LICENSE, and the desktop's menu
entry with its icons; a .deb the same under /usr, with Debian's copyright file
and changelog. A Linux program is built for the processor the download's name
gives. The menu entry opens the program in a terminal; its icons are the
committed PNGs of packaging/linux/hicolor, byte for byte. --launcher runs a program built for
another processor here (qemu-aarch64-static).
"""
import argparse
import gzip
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# The committed icons, one folder per size: what the downloads must hold,
# byte for byte (make_icon.py --check proves they are what the drawing gives).
HICOLOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "packaging", "linux",
                       "hicolor")

GREETING = b"\nhello world 0"

# e_machine of the ELF header, for the processor a Linux download names: the
# archive's suffix, or the Debian package's architecture.
MACHINES = {"x86_64": 62, "amd64": 62, "aarch64": 183, "arm64": 183}


# What the menu entry must say: an application, the installed program (found
# on PATH, as bin/greeting is), opened in a terminal, with the icon's name.
DESKTOP_ENTRY = {"Type": "Application", "Exec": "greeting", "Terminal": "true", "Icon": "greeting"}


def desktop_entry(text):
    """The keys of a desktop file's [Desktop Entry] group."""
    group, entry = None, {}
    for line in text.splitlines():
        if line.startswith("["):
            group = line.strip()
        elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key.strip()] = value.strip()
    return entry


class Checker:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        self._icons = None
        with open(args.program, "rb") as f:
            self.program = f.read()
        with open(args.man, "rb") as f:
            self.man = f.read()

    def expect(self, what, condition, detail=""):
        if condition:
            print(f"ok: {what}")
        else:
            print(f"FAIL: {what}" + (f" ({detail})" if detail else ""))
            self.failures += 1
        return condition

    def expect_files(self, archive, names, wanted):
        for name in wanted:
            self.expect(f"{archive} holds {name}", name in names)

    def expect_program(self, archive, data):
        self.expect(f"{archive}: the program is the one just built",
                    data == self.program, f"{len(data)} bytes against {len(self.program)}")

    def expect_man(self, archive, data):
        try:
            text = gzip.decompress(data)
        except OSError as error:
            self.expect(f"{archive}: the manual page is gzip-compressed", False, str(error))
            return
        self.expect(f"{archive}: the manual page is greeting(1), compressed", text == self.man)
        # gzip -n: no name, no time stamp (bytes 4-7), so the bytes are reproducible.
        self.expect(f"{archive}: the compressed manual page carries no time stamp",
                    data[4:8] == b"\0\0\0\0")

    def expect_machine(self, archive, data, processor):
        wanted = MACHINES.get(processor)
        if not self.expect(f"{archive}: {processor} is a known processor", wanted is not None):
            return
        machine = int.from_bytes(data[18:20], "little") if data[:4] == b"\x7fELF" else None
        self.expect(f"{archive}: the program is built for {processor}", machine == wanted,
                    f"ELF machine {machine}, {processor} is {wanted}")

    def expect_greets(self, archive, path):
        launcher = [self.args.launcher] if self.args.launcher else []
        run = subprocess.run(launcher + [path], stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=60)
        self.expect(f"{archive}: its program writes {GREETING!r} and exits 0 on empty input",
                    run.stdout == GREETING and run.returncode == 0 and run.stderr == b"",
                    f"wrote {run.stdout!r}, {run.stderr!r} on stderr, status {run.returncode}")

    @staticmethod
    def icons():
        """{size folder name: bytes} of the committed icons."""
        icons = {}
        for size in sorted(os.listdir(HICOLOR)):
            with open(os.path.join(HICOLOR, size, "apps", "greeting.png"), "rb") as f:
                icons[size] = f.read()
        return icons

    def expect_desktop(self, archive, names, share, read):
        """The menu entry and its icons under share/, among the archive's
        files, names (read(name) -> bytes)."""
        entry_name = f"{share}/applications/greeting.desktop"
        if self.expect(f"{archive} holds {entry_name}", entry_name in names):
            entry = desktop_entry(read(entry_name).decode("utf-8"))
            for key, value in DESKTOP_ENTRY.items():
                self.expect(f"{archive}: the menu entry's {key} is {value}",
                            entry.get(key) == value, f"found {entry.get(key)!r}")
            for key in ("Name", "Comment"):
                self.expect(f"{archive}: the menu entry has a {key}", bool(entry.get(key)))
        committed = self.icons()
        icons = {f"{share}/icons/hicolor/{size}/apps/greeting.png": size for size in committed}
        strays = sorted(n for n in names if n.startswith(f"{share}/icons/") and n not in icons)
        self.expect(f"{archive}: no icon but greeting.png in the sizes drawn", not strays,
                    ", ".join(strays))
        for name, size in icons.items():
            if self.expect(f"{archive} holds {name}", name in names):
                self.expect(f"{archive}: {name} is the committed icon",
                            read(name) == committed[size])

    def zip(self, archive):
        top = os.path.basename(archive)[: -len(".zip")]
        with zipfile.ZipFile(archive) as z:
            names = set(z.namelist())
            self.expect_files(archive, names,
                              [f"{top}/greeting.exe", f"{top}/README.md", f"{top}/LICENSE"])
            if f"{top}/greeting.exe" in names:
                self.expect_program(archive, z.read(f"{top}/greeting.exe"))

    def tar_gz(self, archive):
        top = os.path.basename(archive)[: -len(".tar.gz")]
        program = f"{top}/bin/greeting"
        man = f"{top}/share/man/man1/greeting.1.gz"
        with tarfile.open(archive) as t, tempfile.TemporaryDirectory() as work:
            names = set(t.getnames())
            self.expect_files(archive, names, [
                program, man,
                f"{top}/share/doc/greeting/README.md",
                f"{top}/share/doc/greeting/LICENSE"])
            if program in names:
                data = t.extractfile(program).read()
                self.expect_program(archive, data)
                self.expect_machine(archive, data, top.rsplit("-", 1)[-1])
                self.expect(f"{archive}: the program is executable",
                            t.getmember(program).mode & 0o111 == 0o111)
                t.extract(program, work)
                self.expect_greets(archive, os.path.join(work, program))
            if man in names:
                self.expect_man(archive, t.extractfile(man).read())
            files = {m.name for m in t.getmembers() if m.isfile()}
            self.expect_desktop(archive, files, f"{top}/share",
                                lambda name: t.extractfile(name).read())

    def deb(self, archive):
        fields = {}
        info = subprocess.run(["dpkg-deb", "--field", archive], capture_output=True, text=True,
                              check=True).stdout
        for line in info.splitlines():
            if ":" in line and not line.startswith(" "):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        architecture = os.path.basename(archive)[: -len(".deb")].rsplit("_", 1)[-1]
        for key, value in [("Package", "greeting"), ("Version", self.args.version),
                           ("Architecture", architecture),
                           ("Section", "misc"), ("Priority", "optional")]:
            self.expect(f"{archive}: {key} is {value}", fields.get(key) == value,
                        f"found {fields.get(key)!r}")
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["dpkg-deb", "--extract", archive, work], check=True)
            doc = "usr/share/doc/greeting"
            names = set()
            for root, _, files in os.walk(work):
                names.update(os.path.relpath(os.path.join(root, f), work) for f in files)
            self.expect_files(archive, names, [
                "usr/bin/greeting", "usr/share/man/man1/greeting.1.gz",
                f"{doc}/README.md", f"{doc}/LICENSE", f"{doc}/copyright", f"{doc}/changelog.gz"])
            program = os.path.join(work, "usr/bin/greeting")
            if os.path.exists(program):
                with open(program, "rb") as f:
                    data = f.read()
                self.expect_program(archive, data)
                self.expect_machine(archive, data, architecture)
                self.expect_greets(archive, program)
            self.expect_desktop(archive, names, "usr/share", read_file(work))
            man = os.path.join(work, "usr/share/man/man1/greeting.1.gz")
            if os.path.exists(man):
                with open(man, "rb") as f:
                    self.expect_man(archive, f.read())
            copyright = os.path.join(work, doc, "copyright")
            if os.path.exists(copyright):
                with open(copyright, encoding="utf-8") as f:
                    text = f.read()
                self.expect(f"{archive}: the copyright file is machine-readable and names MIT",
                            text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                            "copyright-format/1.0/") and "MIT" in text)
            changelog = os.path.join(work, doc, "changelog.gz")
            if os.path.exists(changelog):
                with gzip.open(changelog, "rt", encoding="utf-8") as f:
                    top = f.readline()
                self.expect(f"{archive}: the changelog's newest entry is {self.args.version}",
                            top.startswith(f"greeting ({self.args.version}) "), top.strip())


def read_file(folder):
    def read(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    return read


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--launcher", help="runs the program here (an emulator), if given")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    checker = Checker(args)
    for archive in args.archives:
        if archive.endswith(".zip"):
            checker.zip(archive)
        elif archive.endswith(".tar.gz"):
            checker.tar_gz(archive)
        elif archive.endswith(".deb"):
            checker.deb(archive)
        else:
            checker.expect(f"{archive} is a known kind of download", False)
    if checker.failures:
        print(f"{checker.failures} download check(s) failed")
        return 1
    print(f"all downloads hold what they should: {' '.join(args.archives)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
