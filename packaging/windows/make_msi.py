#!/usr/bin/env python3
"""Builds the Windows Installer package greeting-VERSION-windows-ARCH.msi.

    make_msi.py --arch x86|x64 --version V --epoch SECONDS --upgrade-code GUID
                --program greeting.exe --readme README.md --license LICENSE
                --notices THIRD-PARTY-NOTICES --output OUT.msi

@FILE reads arguments from FILE, one a line: the build writes what every
.msi of it takes into make_msi.args (cmake/Packaging.cmake).

greeting.wxs (beside this script) is compiled by wixl (Debian package wixl).
wixl 0.101 has no Environment table and always writes an advertised
shortcut, so msibuild (msitools) then adds the system PATH entry (appended
on install, removed on uninstall) with the actions that write and remove it,
and points the shortcut at the installed program. Built from the same files,
the package has the same bytes wherever it is built:

- the GUIDs are derived from the version and the processor (ProductCode, so
  each version is its own product for the major upgrade) or from everything
  that goes into the package (the package code);
- the files' times in the cabinet and the package's creation and save
  times are the date of the release (--epoch: the SOURCE_DATE_EPOCH that
  cmake/Packaging.cmake reads from the changelog for every download): wixl writes the
  time of the build and msibuild cannot set these two, so they are set
  through libmsi, msitools' library (Debian package gir1.2-libmsi-1.0).
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "greeting.wxs")
ICON = os.path.join(HERE, "greeting.ico")

# The root of every GUID this script derives; never change it, or the
# component of a new version no longer matches the installed one's.
NAMESPACE = uuid.UUID("3b9d1e6a-52f4-4c1e-8d0b-6a7f2c915e47")

ARCHES = {
    # wixl's -a, the summary's platform, the Program Files folder, Win64.
    "x86": ("x86", "Intel;1033", "ProgramFilesFolder", "no", "32"),
    "x64": ("x64", "x64;1033", "ProgramFiles64Folder", "yes", "64"),
}

# The program's folder is appended to the system PATH ("*"), set on install
# ("="), and taken out again on uninstall ("-"), leaving the rest as it was.
ENVIRONMENT = [
    "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
    "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
    "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)",
    "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) "
    "VALUES ('SystemPath', '=-*PATH', '[~];[INSTALLDIR]', 'Program')",
    # Where Windows' standard sequence has them.
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
    "VALUES ('RemoveEnvironmentStrings', 3300)",
    "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) "
    "VALUES ('WriteEnvironmentStrings', 5200)",
    # A shortcut to the installed file itself, not an advertised one
    # (which names the feature and needs Windows Installer to resolve).
    "UPDATE `Shortcut` SET `Target` = '[#greeting.exe]' "
    "WHERE `Shortcut` = 'StartMenuShortcut'",
]


def same_version_upgrade(version, upgrade_code):
    """The installed version itself is replaced too, as WiX's
    AllowSameVersionUpgrades does (wixl 0.101 has no such attribute): the
    x64 package of a version replaces the x86 one and the other way round,
    so the two are never installed together. Attributes, part of the row's
    key: 1 migrate features, 512 the maximum version included."""
    return [
        "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
        "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) "
        f"VALUES ('{{{upgrade_code}}}', '{version}', 513, 'WIX_UPGRADE_DETECTED')",
    ]


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"make_msi.py: {' '.join(command)} failed ({result.returncode}):\n"
                 f"{result.stdout}{result.stderr}")


def set_times(package, epoch):
    try:
        import gi
        gi.require_version("Libmsi", "1.0")
        from gi.repository import Libmsi
    except (ImportError, ValueError) as error:
        sys.exit(f"make_msi.py: libmsi for Python is missing ({error}): install the Debian "
                 "packages gir1.2-libmsi-1.0 and python3-gi")
    # FILETIME: 100 ns steps since 1601-01-01.
    filetime = (epoch + 11644473600) * 10_000_000
    database = Libmsi.Database.new(package, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 2)
    ok = (summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
          and summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
          and summary.persist() and database.commit())
    if not ok:
        sys.exit(f"make_msi.py: could not set the times of {package}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], fromfile_prefix_chars="@")
    parser.add_argument("--arch", required=True, choices=sorted(ARCHES))
    parser.add_argument("--version", required=True)
    parser.add_argument("--epoch", required=True, type=int,
                        help="the release's date, in seconds since 1970 (SOURCE_DATE_EPOCH)")
    parser.add_argument("--upgrade-code", required=True,
                        help="what ties every version of both packages together "
                             "(cmake/Packaging.cmake)")
    parser.add_argument("--program", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--license", required=True)
    parser.add_argument("--notices", required=True,
                        help="the notices of the works the program carries")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    wixl_arch, template, program_files, win64, bits = ARCHES[args.arch]
    epoch = args.epoch

    with tempfile.TemporaryDirectory(prefix="greeting-msi-") as stage:
        # wixl finds the files by name in its folder, and stores their times.
        contents = hashlib.sha256()
        for source, name in ((args.program, "greeting.exe"), (args.readme, "README.md"),
                             (args.license, "LICENSE"), (args.notices, "THIRD-PARTY-NOTICES"),
                             (ICON, "greeting.ico"),
                             (SOURCE, "greeting.wxs"), (__file__, "make_msi.py")):
            staged = os.path.join(stage, name)
            shutil.copyfile(source, staged)
            os.utime(staged, (epoch, epoch))
            with open(staged, "rb") as f:
                contents.update(name.encode() + b"\0" + f.read())
        contents.update(f"{args.arch} {args.version} {epoch}".encode())

        def guid(text):
            return str(uuid.uuid5(NAMESPACE, text)).upper()

        package = os.path.join(stage, "greeting.msi")
        run(["wixl", "-a", wixl_arch, "-o", package,
             "-D", f"Version={args.version}",
             "-D", f"UpgradeCode={args.upgrade_code}",
             "-D", f"Bits={bits}",
             "-D", f"ProductCode={guid(f'product {args.arch} {args.version}')}",
             # One component for every version of a build: its files go
             # to the same folder, so it keeps its GUID.
             "-D", f"ProgramComponent={guid(f'component Program {args.arch}')}",
             "-D", f"ProgramFilesFolder={program_files}",
             "-D", f"Win64={win64}",
             "greeting.wxs"], cwd=stage)
        command = ["msibuild", package]
        for query in ENVIRONMENT + same_version_upgrade(args.version, args.upgrade_code):
            command += ["-q", query]
        description = f"greeting {args.version} ({bits}-bit)"
        command += ["-s", description, "The greeting developers", template,
                    "{" + str(uuid.UUID(bytes=contents.digest()[:16], version=4)).upper() + "}"]
        run(command)
        set_times(package, epoch)
        os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
        shutil.move(package, args.output + ".part")
        os.replace(args.output + ".part", args.output)


if __name__ == "__main__":
    main()
