#!/usr/bin/env python3
"""Checks that each download holds what it should, and that the program in it
is the one just built (and, where it can run here, that it greets).

    check_downloads.py --version V --program BUILT_PROGRAM --expected-stdout FILE
                       --patience SECONDS [--launcher PROGRAM] --man MAN_SOURCE [--platform NAME]
                       [--deb-architecture NAME] [--rpm-architecture NAME]
                       [--msi-upgrade-code GUID] [--notices FILE] [--copyright FILE] ARCHIVE...

@FILE reads options from FILE, one a line: the package tests write what
every download of a build is held to there (package/CMakeLists.txt).

A .zip holds greeting.exe, README.md, LICENSE and THIRD-PARTY-NOTICES in one
top folder; a .msi installs the same four into a greeting folder under
Program Files (the
32-bit one for windows-x86), with a Start menu shortcut to the program, the
folder appended to the system PATH and taken out on uninstall, the product's
name, version, publisher and icon for Installed apps without Repair or
Modify, and a major upgrade that refuses to install over a newer version
and replaces the other processor's package of the same version (both carry
the one upgrade code the build names; read with msitools: msiinfo,
msiextract); a .tar.gz
the program, its manual page, README.md, LICENSE and THIRD-PARTY-NOTICES,
and the desktop's menu entry with its icons; a .deb the same under /usr,
with Debian's copyright file and changelog; an .rpm the same files as the
.deb, its license and notices marked as licenses. The notices and the
copyright file are the ones the build wrote (--notices, --copyright), byte
for byte: tests/sbom/check_bundled.py checks what they say. The menu entry opens the program in a terminal; its icons are the
committed PNGs of packaging/linux/hicolor, byte for byte.

A Windows program signed with Authenticode (cpack signs it when a key is
given, cmake/README.md) is compared once its signature is removed
(osslsigncode remove-signature), which gives back the program built byte
for byte; the check says so.

The build passes the names it gave CPack: the platform in an archive's name
(linux-x86_64), the Debian architecture and the RPM architecture; each
download must be named for them and carry them. Without them, each is taken
from the download's file name, which its contents must then match. The
program's processor is not looked up here: it is byte for byte the program
just built (check_elf.sh reads its machine), it runs through the launcher
for that processor, and lintian matches a .deb's program to its architecture.
--launcher is the command, split into words, that runs a program built for
another processor here ("qemu-arm-static -cpu arm1176").
"""
import argparse
import gzip
import io
import os
import shlex
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from checks import Checks, kind_of  # noqa: E402

# The committed icons, one folder per size: what the downloads must hold,
# byte for byte (make_icon.py --check proves they are what the drawing gives).
HICOLOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "packaging", "linux",
                       "hicolor")

# What the Linux packages install, under /usr.
DOC = "usr/share/doc/greeting"
NOTICES = "THIRD-PARTY-NOTICES"
PACKAGE_FILES = ["usr/bin/greeting", "usr/share/man/man1/greeting.1.gz",
                 f"{DOC}/README.md", f"{DOC}/LICENSE", f"{DOC}/{NOTICES}", f"{DOC}/copyright",
                 f"{DOC}/changelog.gz"]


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


def authenticode_size(data):
    """The size of a Windows program's certificate table, which holds its
    Authenticode signature: 0 when it is unsigned or no PE file."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        return 0
    pe = int.from_bytes(data[0x3C:0x40], "little")
    optional = pe + 24
    if data[pe:optional - 20] != b"PE\0\0":
        return 0
    # The data directories follow the optional header's fixed fields, 96
    # bytes of them in PE32, 112 in PE32+; the certificate table is the 5th.
    plus = int.from_bytes(data[optional:optional + 2], "little") == 0x20B
    entry = optional + (112 if plus else 96) + 4 * 8
    return int.from_bytes(data[entry + 4:entry + 8], "little")


class Checker(Checks):
    def __init__(self, args):
        super().__init__()
        self.args = args
        with open(args.program, "rb") as f:
            self.program = f.read()
        with open(args.man, "rb") as f:
            self.man = f.read()
        with open(args.expected_stdout, "rb") as f:
            self.stdout = f.read()
        self.built = {}
        for name, path in ((NOTICES, args.notices), ("copyright", args.copyright)):
            if path:
                with open(path, "rb") as f:
                    self.built[name] = f.read()

    def expect_built(self, archive, name, data):
        """A file the build wrote (the notices, the copyright file) is in the
        download as the build wrote it."""
        base = os.path.basename(name)
        if base in self.built:
            self.expect(f"{archive}: {name} is the one the build wrote", data == self.built[base],
                        f"{len(data)} bytes against {len(self.built[base])}")

    def expect_files(self, archive, names, wanted):
        for name in wanted:
            self.expect(f"{archive} holds {name}", name in names)

    def expect_modes(self, archive, entries):
        """entries: (name, permission bits, is a folder). Whoever installs a
        download can enter every folder and read every file, and only the
        program is executable, whatever the umask it was packed under."""
        wrong = []
        for name, mode, folder in entries:
            program = name.rstrip("/").endswith(("bin/greeting", "greeting.exe"))
            wanted = 0o755 if folder or program else 0o644
            if mode & 0o7777 != wanted:
                wrong.append(f"{name} {mode & 0o7777:o}")
        self.expect(f"{archive}: folders and the program are rwxr-xr-x, other files rw-r--r--",
                    entries and not wrong, ", ".join(wrong) or "no entries")

    def expect_program(self, archive, data):
        what = f"{archive}: the program is the one just built"
        if authenticode_size(data):
            what += ", once its Authenticode signature is removed"
            with tempfile.TemporaryDirectory() as work:
                signed = os.path.join(work, "signed.exe")
                unsigned = os.path.join(work, "unsigned.exe")
                with open(signed, "wb") as f:
                    f.write(data)
                try:
                    run = subprocess.run(["osslsigncode", "remove-signature", "-in", signed,
                                          "-out", unsigned], capture_output=True, text=True)
                except FileNotFoundError:
                    self.expect(what, False, "osslsigncode (Debian package osslsigncode) not found")
                    return
                if not self.expect(f"{archive}: osslsigncode removes the program's signature",
                                   run.returncode == 0, run.stdout + run.stderr):
                    return
                with open(unsigned, "rb") as f:
                    data = f.read()
        self.expect(what, data == self.program, f"{len(data)} bytes against {len(self.program)}")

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

    def expect_greets(self, archive, path):
        launcher = shlex.split(self.args.launcher) if self.args.launcher else []
        run = subprocess.run(launcher + [path], stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=self.args.patience)
        self.expect(f"{archive}: its program writes {self.stdout!r} and exits 0 on empty input",
                    run.stdout == self.stdout and run.returncode == 0 and run.stderr == b"",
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

    def expect_top(self, archive, top):
        if self.args.platform:
            wanted = f"greeting-{self.args.version}-{self.args.platform}"
            self.expect(f"{archive}: named for version {self.args.version} on {self.args.platform}",
                        top == wanted, f"{top} is not {wanted}")

    def zip(self, archive):
        top = os.path.basename(archive)[: -len(".zip")]
        self.expect_top(archive, top)
        with zipfile.ZipFile(archive) as z:
            names = set(z.namelist())
            self.expect_files(archive, names, [f"{top}/greeting.exe", f"{top}/README.md",
                                               f"{top}/LICENSE", f"{top}/{NOTICES}"])
            if f"{top}/greeting.exe" in names:
                self.expect_program(archive, z.read(f"{top}/greeting.exe"))
            if f"{top}/{NOTICES}" in names:
                self.expect_built(archive, NOTICES, z.read(f"{top}/{NOTICES}"))
            self.expect_modes(archive, [(i.filename, i.external_attr >> 16, i.is_dir())
                                        for i in z.infolist()])

    def msi_table(self, archive, table):
        """The rows of one table, as tuples of strings; None if it is missing."""
        # A table with binary columns (Icon) is exported with its data as
        # files, into the working folder.
        with tempfile.TemporaryDirectory() as work:
            run = subprocess.run(["msiinfo", "export", os.path.abspath(archive), table],
                                 capture_output=True, text=True, cwd=work)
        if run.returncode != 0:
            return None
        # Three header lines: column names, column types, the table's name and keys.
        return [tuple(line.split("\t")) for line in run.stdout.splitlines()[3:]]

    def msi(self, archive):
        top = os.path.basename(archive)[: -len(".msi")]
        processor = top.rsplit("-", 1)[-1]
        wanted_arch = {"x86": ("Intel;1033", "ProgramFilesFolder", 0),
                       "x64": ("x64;1033", "ProgramFiles64Folder", 256)}.get(processor)
        if not self.expect(f"{archive}: {processor} is a known Windows processor",
                           wanted_arch is not None):
            return
        template, program_files, component_bits = wanted_arch
        summary = subprocess.run(["msiinfo", "suminfo", archive], capture_output=True,
                                 text=True).stdout
        self.expect(f"{archive}: the package is for {template}",
                    f"Template: {template}\n" in summary, summary)

        properties = dict((row[0], row[1]) for row in self.msi_table(archive, "Property") or []
                          if len(row) == 2)
        for key, value in [("ProductName", "greeting"), ("ProductVersion", self.args.version),
                           ("Manufacturer", "The greeting developers"), ("ALLUSERS", "1"),
                           ("ARPPRODUCTICON", "greeting.ico"), ("ARPNOREPAIR", "1"),
                           ("ARPNOMODIFY", "1")]:
            self.expect(f"{archive}: {key} is {value}", properties.get(key) == value,
                        f"found {properties.get(key)!r}")
        icons = [row[0] for row in self.msi_table(archive, "Icon") or []]
        self.expect(f"{archive}: holds the icon Installed apps shows", icons == ["greeting.ico"],
                    f"icons {icons}")

        directories = {row[0]: row[1:] for row in self.msi_table(archive, "Directory") or []}
        self.expect(f"{archive}: installs into greeting under {program_files}",
                    directories.get("INSTALLDIR") == (program_files, "greeting"),
                    f"INSTALLDIR is {directories.get('INSTALLDIR')}")
        components = self.msi_table(archive, "Component") or []
        self.expect(f"{archive}: one component, {'64' if component_bits else '32'}-bit, in "
                    "INSTALLDIR, kept by the program",
                    len(components) == 1 and components[0][2] == "INSTALLDIR"
                    and int(components[0][3]) & 256 == component_bits
                    and components[0][5] == "greeting.exe", f"{components}")
        files = sorted(row[2] for row in self.msi_table(archive, "File") or [])
        self.expect(f"{archive}: installs greeting.exe, README.md, LICENSE and {NOTICES}",
                    files == ["LICENSE", "README.md", NOTICES, "greeting.exe"], f"files {files}")
        shortcuts = [row[1:5] for row in self.msi_table(archive, "Shortcut") or []]
        self.expect(f"{archive}: a Start menu shortcut to the installed program",
                    shortcuts == [("ProgramMenuFolder", "greeting", "Program", "[#greeting.exe]")],
                    f"shortcuts {shortcuts}")
        environment = [row[1:] for row in self.msi_table(archive, "Environment") or []]
        self.expect(f"{archive}: appends its folder to the system PATH, removed on uninstall",
                    environment == [("=-*PATH", "[~];[INSTALLDIR]", "Program")],
                    f"Environment rows {environment}")
        sequence = {row[0] for row in self.msi_table(archive, "InstallExecuteSequence") or []}
        for action in ("WriteEnvironmentStrings", "RemoveEnvironmentStrings", "CreateShortcuts",
                       "RemoveShortcuts", "FindRelatedProducts", "RemoveExistingProducts",
                       "LaunchConditions"):
            self.expect(f"{archive}: runs {action}", action in sequence)
        upgrades = self.msi_table(archive, "Upgrade") or []
        # Attributes: 512 takes the maximum version in, 2 only detects. Both
        # rows, and the product itself, carry the upgrade code every version
        # of both processors' packages shares: that is what makes the x64
        # package replace the x86 one of its version, and the other way round.
        code = "{" + self.args.msi_upgrade_code + "}" if self.args.msi_upgrade_code else None
        self.expect(f"{archive}: removes older versions and this one (the other processor's), "
                    "detects newer ones, all under the build's upgrade code",
                    code and sorted(upgrades) == sorted([
                        (code, "", self.args.version, "", "513", "", "WIX_UPGRADE_DETECTED"),
                        (code, self.args.version, "", "", "2", "", "WIX_DOWNGRADE_DETECTED")]),
                    f"Upgrade rows {upgrades}, upgrade code {code}")
        self.expect(f"{archive}: the product's UpgradeCode is the build's",
                    code and properties.get("UpgradeCode") == code,
                    f"found {properties.get('UpgradeCode')!r}, expected {code!r}")
        conditions = self.msi_table(archive, "LaunchCondition") or []
        self.expect(f"{archive}: refuses to install over a newer version, saying so",
                    len(conditions) == 1 and conditions[0][0] == "NOT WIX_DOWNGRADE_DETECTED"
                    and "newer version of greeting" in conditions[0][1], f"{conditions}")

        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["msiextract", "-C", work, archive], check=True,
                           stdout=subprocess.DEVNULL)
            # It names ProgramFilesFolder "Program Files", ProgramFiles64Folder ".".
            names = set()
            for root, _, found in os.walk(work):
                names.update(os.path.relpath(os.path.join(root, f), work)
                             .removeprefix("Program Files/") for f in found)
            self.expect_files(archive, names, ["greeting/greeting.exe", "greeting/README.md",
                                               "greeting/LICENSE", f"greeting/{NOTICES}"])
            folder = os.path.join(work, "Program Files" if processor == "x86" else "", "greeting")
            if os.path.exists(os.path.join(folder, "greeting.exe")):
                with open(os.path.join(folder, "greeting.exe"), "rb") as f:
                    self.expect_program(archive, f.read())
            if os.path.exists(os.path.join(folder, NOTICES)):
                with open(os.path.join(folder, NOTICES), "rb") as f:
                    self.expect_built(archive, NOTICES, f.read())

    def tar_gz(self, archive):
        top = os.path.basename(archive)[: -len(".tar.gz")]
        self.expect_top(archive, top)
        program = f"{top}/bin/greeting"
        man = f"{top}/share/man/man1/greeting.1.gz"
        with tarfile.open(archive) as t, tempfile.TemporaryDirectory() as work:
            names = set(t.getnames())
            doc = f"{top}/share/doc/greeting"
            self.expect_files(archive, names, [program, man, f"{doc}/README.md", f"{doc}/LICENSE",
                                               f"{doc}/{NOTICES}", f"{doc}/copyright"])
            for name in (f"{doc}/{NOTICES}", f"{doc}/copyright"):
                if name in names:
                    self.expect_built(archive, name, t.extractfile(name).read())
            if program in names:
                data = t.extractfile(program).read()
                self.expect_program(archive, data)
                self.expect(f"{archive}: the program is executable",
                            t.getmember(program).mode & 0o111 == 0o111)
                t.extract(program, work)
                self.expect_greets(archive, os.path.join(work, program))
            if man in names:
                self.expect_man(archive, t.extractfile(man).read())
            files = {m.name for m in t.getmembers() if m.isfile()}
            self.expect_desktop(archive, files, f"{top}/share",
                                lambda name: t.extractfile(name).read())
            self.expect_modes(archive, [(m.name, m.mode, m.isdir()) for m in t.getmembers()])

    def deb(self, archive):
        fields = {}
        info = subprocess.run(["dpkg-deb", "--field", archive], capture_output=True, text=True,
                              check=True).stdout
        for line in info.splitlines():
            if ":" in line and not line.startswith(" "):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        named = os.path.basename(archive)[: -len(".deb")].rsplit("_", 1)[-1]
        architecture = self.args.deb_architecture or named
        self.expect(f"{archive}: named greeting_{self.args.version}_{architecture}.deb",
                    os.path.basename(archive) == f"greeting_{self.args.version}_{architecture}.deb")
        for key, value in [("Package", "greeting"), ("Version", self.args.version),
                           ("Architecture", architecture),
                           ("Section", "misc"), ("Priority", "optional")]:
            self.expect(f"{archive}: {key} is {value}", fields.get(key) == value,
                        f"found {fields.get(key)!r}")
        tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", archive], capture_output=True,
                              check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tree)) as t:
            self.expect_modes(archive, [(m.name, m.mode, m.isdir()) for m in t.getmembers()
                                        if m.name not in ("./", ".")])
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["dpkg-deb", "--extract", archive, work], check=True)
            self.installed_files(archive, work, ["usr/share/lintian/overrides/greeting"])

    def rpm(self, archive):
        def query(fmt):
            return subprocess.run(["rpm", "-qp", "--nosignature", "--qf", fmt, archive],
                                  capture_output=True, text=True, check=True).stdout
        named = os.path.basename(archive)[: -len(".rpm")].rsplit(".", 1)[-1]
        architecture = self.args.rpm_architecture or named
        self.expect(f"{archive}: named greeting-{self.args.version}-1.{architecture}.rpm",
                    os.path.basename(archive) == f"greeting-{self.args.version}-1.{architecture}.rpm")
        for tag, value in [("NAME", "greeting"), ("VERSION", self.args.version),
                           ("RELEASE", "1"), ("ARCH", architecture)]:
            found = query(f"%{{{tag}}}")
            self.expect(f"{archive}: {tag} is {value}", found == value, f"found {found!r}")
        # The License tag names what the package carries (sbom/check_bundled.py).
        for tag in ["SUMMARY", "GROUP", "URL", "PACKAGER", "LICENSE"]:
            found = query(f"%{{{tag}}}")
            self.expect(f"{archive}: it has a {tag}", found not in ("", "(none)"), f"found {found!r}")
        # The program is static: it needs no other package, only rpm's own
        # features (rpmlib(...)), so rpm installs it anywhere without --nodeps.
        needs = [r for r in query("[%{REQUIRENAME}\n]").splitlines() if not r.startswith("rpmlib(")]
        self.expect(f"{archive}: it requires no other package", not needs, ", ".join(needs))
        # File flags: d documentation, l license.
        flags = dict(line.rsplit(" ", 1) for line in
                     query("[%{FILENAMES} %{FILEFLAGS:fflags}.\n]").splitlines())
        self.expect(f"{archive}: LICENSE and {NOTICES} are marked as licenses",
                    all("l" in flags.get(f"/{DOC}/{name}", "") for name in ("LICENSE", NOTICES)),
                    str(flags))
        self.expect(f"{archive}: the manual page and README.md are marked as documentation",
                    all("d" in flags.get(f"/{name}", "") for name in
                        ["usr/share/man/man1/greeting.1.gz", f"{DOC}/README.md"]), str(flags))
        modes = [line.split(" ", 1) for line in query("[%{FILEMODES} %{FILENAMES}\n]").splitlines()]
        self.expect_modes(archive, [(name, int(mode), stat.S_ISDIR(int(mode)))
                                    for mode, name in modes])
        with tempfile.TemporaryDirectory() as work:
            payload = subprocess.run(["rpm2cpio", archive], capture_output=True, check=True).stdout
            subprocess.run(["cpio", "--extract", "--make-directories", "--preserve-modification-time",
                            "--quiet"], input=payload, cwd=work, check=True)
            self.installed_files(archive, work)

    def installed_files(self, archive, root, may_hold=()):
        """What a .deb or .rpm installs, unpacked in root: the files under
        /usr, and nothing else but those it may hold."""
        names = set()
        for folder, _, files in os.walk(root):
            names.update(os.path.relpath(os.path.join(folder, f), root) for f in files)
        self.expect_files(archive, names, PACKAGE_FILES)
        desktop = {"usr/share/applications/greeting.desktop"} | {
            f"usr/share/icons/hicolor/{size}/apps/greeting.png" for size in self.icons()}
        others = names - set(PACKAGE_FILES) - desktop - set(may_hold)
        self.expect(f"{archive} holds no other file", not others, ", ".join(sorted(others)))

        def read(name):
            with open(os.path.join(root, name), "rb") as f:
                return f.read()
        self.expect_desktop(archive, names, "usr/share", read)
        program = os.path.join(root, "usr/bin/greeting")
        if os.path.exists(program):
            with open(program, "rb") as f:
                data = f.read()
            self.expect_program(archive, data)
            self.expect(f"{archive}: the program is executable",
                        os.stat(program).st_mode & 0o111 == 0o111)
            self.expect_greets(archive, program)
        man = os.path.join(root, "usr/share/man/man1/greeting.1.gz")
        if os.path.exists(man):
            with open(man, "rb") as f:
                self.expect_man(archive, f.read())
        for name in (f"{DOC}/{NOTICES}", f"{DOC}/copyright"):
            if os.path.exists(os.path.join(root, name)):
                self.expect_built(archive, name, read(name))
        changelog = os.path.join(root, DOC, "changelog.gz")
        if os.path.exists(changelog):
            with gzip.open(changelog, "rt", encoding="utf-8") as f:
                top = f.readline()
            self.expect(f"{archive}: the changelog's newest entry is {self.args.version}",
                        top.startswith(f"greeting ({self.args.version}) "), top.strip())


def main():
    parser = argparse.ArgumentParser(fromfile_prefix_chars="@")
    parser.add_argument("--version", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--expected-stdout", required=True,
                        help="a file holding exactly what the program writes")
    parser.add_argument("--man", required=True)
    parser.add_argument("--patience", type=int, required=True,
                        help="seconds the program may take to end on empty input")
    parser.add_argument("--launcher", help="runs the program here (an emulator), if given")
    parser.add_argument("--platform", help="the platform in an archive's name (linux-x86_64)")
    parser.add_argument("--deb-architecture", help="the Debian architecture the build named")
    parser.add_argument("--rpm-architecture", help="the RPM architecture the build named")
    parser.add_argument("--msi-upgrade-code", help="the upgrade code every .msi carries")
    parser.add_argument("--notices", help=f"the {NOTICES} the build wrote")
    parser.add_argument("--copyright", help="the Debian copyright file the build wrote")
    parser.add_argument("archives", nargs="+")
    args = parser.parse_args()
    checker = Checker(args)
    kinds = {".zip": checker.zip, ".msi": checker.msi, ".tar.gz": checker.tar_gz,
             ".deb": checker.deb, ".rpm": checker.rpm}
    for archive in args.archives:
        kind = kind_of(archive, kinds)
        if checker.expect(f"{archive} is a known kind of download", kind):
            kinds[kind](archive)
    return checker.finish(f"the downloads {' '.join(args.archives)}")


if __name__ == "__main__":
    sys.exit(main())
