#!/usr/bin/python3
"""Writes and checks the manifests that the Windows package managers
install greeting from: winget's three files (the version, the en-US
default locale and the installers, manifest schema 1.12.0) and Scoop's
greeting.json.

    manifests.py write OUT --build DIR... --files DIR... --license NAME --release-notes NAME
    manifests.py check OUT --build DIR... --files DIR... [--sums SHA256SUMS] [--signed]
                           [--readme README.md] [--next-build DIR... --next-files DIR...]
    manifests.py validate OUT

--build: the builds (each folder's downloads.json, which
cmake/Packaging.cmake writes, names its downloads and the facts about
them; those without a zip or an .msi are passed over); --files: the folders holding those downloads (make dist: build/);
--license, --release-notes: the files of the license and the release
notes, copied into OUT under their own names, which the manifests give
under the base URL. OUT gets those two, greeting.json and winget/ with the
three YAML files.

Every value is read from where it lives: the version, the names, the
publisher, the description, the base URL, the license, the UpgradeCode and
winget's identifier from downloads.json; the licenses of the works the
program carries from the build's bill of materials facts (bundled.json);
each hash from the file; each MSI's ProductCode, UpgradeCode, name,
publisher and version from its Property table (msiinfo, Debian package
msitools), as Windows Installer writes them into Installed apps.

check holds the manifests to the files they describe, as winget's and
Scoop's validators and clients would: the hashes, the MSIs' codes and
names, each architecture against its file's PE header, the program's path
in each zip (the exe the MSI of its processor installs, signed with
--signed), the license and release notes published, Scoop's checkver
against the release's SHA256SUMS, README's commands fetching these files, and with --next-build, Scoop's
autoupdate filled in with the next version: its URLs must name that
version's files, and Scoop's manifest updated with them (their hashes)
must be the one this script writes for that version. validate holds them
to the rules of the published manifest schemas (schemas/ beside this
script), with python3-jsonschema.

Debian's python3 (python3-yaml, python3-jsonschema): /usr/bin/python3.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "tests", "lib"))
from checks import Checks  # noqa: E402

SCHEMAS = os.path.join(HERE, "schemas")
WINGET_SCHEMA_VERSION = "1.12.0"
LOCALE = "en-US"
# Scoop's names of the two processors, and winget's (downloads.json's).
SCOOP_ARCHITECTURES = {"x64": "64bit", "x86": "32bit"}
# A PE file's machine field: what runs it.
PE_MACHINES = {0x014C: "x86", 0x8664: "x64"}
# Windows Installer packages: the Summary Information's platform.
MSI_TEMPLATES = {"Intel": "x86", "x64": "x64"}


def fail(message):
    sys.exit(f"manifests.py: {message}")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def find(name, folders):
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    fail(f"{name} is in none of {', '.join(folders)}")


def msi_properties(path):
    """The Property table of an .msi, as msiinfo exports it (tab-separated,
    after three lines of column names and types)."""
    out = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True,
                         text=True, check=True).stdout
    rows = [line.split("\t", 1) for line in out.splitlines()[3:] if "\t" in line]
    return {key: value.rstrip("\r") for key, value in rows}


def msi_template(path):
    out = subprocess.run(["msiinfo", "suminfo", path], capture_output=True, text=True,
                         check=True).stdout
    found = re.search(r"^Template: ([^;\n]*)", out, re.MULTILINE)
    return found.group(1) if found else None


def msi_program(path, name, into):
    """The file `name` that an .msi installs, extracted into `into`."""
    subprocess.run(["msiextract", "-C", into, path], capture_output=True, check=True)
    for folder, _, files in os.walk(into):
        if name in files:
            return os.path.join(folder, name)
    return None


def pe_facts(data):
    """A PE file's machine (x86, x64 or its number) and whether it has an
    Authenticode signature (its certificate table); None for no PE file."""
    try:
        if data[:2] != b"MZ":
            return None, False
        offset = struct.unpack_from("<I", data, 0x3C)[0]
        if data[offset:offset + 4] != b"PE\0\0":
            return None, False
        machine = struct.unpack_from("<H", data, offset + 4)[0]
        optional = offset + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        # The data directories follow the optional header's fixed part: 96
        # bytes in PE32, 112 in PE32+; the certificate table is the fifth.
        directories = optional + (96 if magic == 0x10B else 112)
        _, size = struct.unpack_from("<II", data, directories + 4 * 8)
    except struct.error:
        return None, False
    return PE_MACHINES.get(machine, hex(machine)), size > 0


class Release:
    """The facts of one version's Windows downloads, from the builds'
    downloads.json and the files."""

    def __init__(self, builds, folders):
        self.downloads = []
        facts = None
        licenses = None
        for build in builds:
            with open(os.path.join(build, "downloads.json"), encoding="utf-8") as f:
                these = json.load(f)
            if not any(d["kind"] in ("zip", "msi") for d in these["downloads"]):
                continue  # not a Windows build
            shared = {key: value for key, value in these.items()
                      if key not in ("platform", "downloads", "bundled_facts")}
            if facts is not None and shared != facts:
                fail(f"{build}/downloads.json disagrees with the other builds: {shared} {facts}")
            facts = shared
            carried = set()
            if these["bundled_facts"]:
                with open(os.path.join(build, these["bundled_facts"]), encoding="utf-8") as f:
                    carried = {work["license"] for work in json.load(f)["works"]}
            if licenses is not None and carried != licenses:
                fail(f"{build} carries works of other licenses than the other builds")
            licenses = carried
            for download in these["downloads"]:
                if download["kind"] not in ("zip", "msi"):
                    continue
                entry = dict(download)
                entry["path"] = find(entry["file"], folders)
                self.downloads.append(entry)
        if facts is None:
            fail("no Windows build was named")
        self.facts = facts
        self.version = facts["version"]
        self.carried_licenses = sorted(licenses)
        kinds = sorted((d["kind"], d["architecture"]) for d in self.downloads)
        if kinds != [("msi", "x64"), ("msi", "x86"), ("zip", "x64"), ("zip", "x86")]:
            fail(f"the manifests describe an .msi and a zip for x86 and for x64, not {kinds}")
        for download in self.downloads:
            download["sha256"] = sha256(download["path"])
            if download["kind"] == "msi":
                download["properties"] = msi_properties(download["path"])

    def url(self, name):
        return f"{self.facts['homepage']}/{name}"

    def of(self, kind):
        return sorted((d for d in self.downloads if d["kind"] == kind),
                      key=lambda d: d["architecture"])

    @property
    def program(self):
        """The program's file name, as the zips hold it."""
        names = {os.path.basename(d["program"]) for d in self.of("zip")}
        if len(names) != 1:
            fail(f"the zips hold differently named programs: {names}")
        return names.pop()


def yaml_text(kind, manifest):
    header = (f"# The winget manifest of greeting, written by release/manifests.py.\n"
              f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}."
              f"{WINGET_SCHEMA_VERSION}.schema.json\n\n")
    return header + yaml.safe_dump(manifest, sort_keys=False, allow_unicode=True, width=1000)


def winget_manifests(release, license_name, notes_name):
    facts = release.facts
    identifier = facts["winget_identifier"]
    common = {"PackageIdentifier": identifier, "PackageVersion": release.version}
    tail = {"ManifestVersion": WINGET_SCHEMA_VERSION}
    version = {**common, "DefaultLocale": LOCALE, "ManifestType": "version", **tail}
    carried = ", ".join(release.carried_licenses)
    license_text = facts["license"]
    if carried:
        license_text += f"; the program carries works under {carried} (THIRD-PARTY-NOTICES)"
    locale = {
        **common,
        "PackageLocale": LOCALE,
        "Publisher": facts["publisher"],
        "PackageName": facts["name"],
        "PackageUrl": facts["homepage"],
        "License": license_text,
        "LicenseUrl": release.url(license_name),
        "ShortDescription": facts["description"],
        "ReleaseNotesUrl": release.url(notes_name),
        "ManifestType": "defaultLocale",
        **tail,
    }
    installers = []
    for msi in release.of("msi"):
        properties = msi["properties"]
        installers.append({
            "Architecture": msi["architecture"],
            "InstallerType": "wix",
            "Scope": "machine",
            "InstallerUrl": release.url(msi["file"]),
            "InstallerSha256": msi["sha256"].upper(),
            # Windows Installer's own interface: full, progress bar (/passive)
            # or none (/quiet).
            "InstallModes": ["interactive", "silent", "silentWithProgress"],
            # A newer package removes the older one itself (a major upgrade).
            "UpgradeBehavior": "install",
            "ProductCode": properties["ProductCode"],
            "AppsAndFeaturesEntries": [{
                "DisplayName": properties["ProductName"],
                "Publisher": properties["Manufacturer"],
                "DisplayVersion": properties["ProductVersion"],
                "ProductCode": properties["ProductCode"],
                "UpgradeCode": properties["UpgradeCode"],
            }],
        })
    for archive in release.of("zip"):
        installers.append({
            "Architecture": archive["architecture"],
            "InstallerType": "zip",
            "NestedInstallerType": "portable",
            "NestedInstallerFiles": [{
                "RelativeFilePath": archive["program"],
                "PortableCommandAlias": facts["name"],
            }],
            "InstallerUrl": release.url(archive["file"]),
            "InstallerSha256": archive["sha256"].upper(),
        })
    installer = {**common, "Commands": [facts["name"]], "Installers": installers,
                 "ManifestType": "installer", **tail}
    return {
        f"{identifier}.yaml": yaml_text("version", version),
        f"{identifier}.locale.{LOCALE}.yaml": yaml_text("defaultLocale", locale),
        f"{identifier}.installer.yaml": yaml_text("installer", installer),
    }


def scoop_manifest(release, license_name):
    facts = release.facts
    version = release.version
    architecture = {}
    autoupdate = {}
    for archive in release.of("zip"):
        name = SCOOP_ARCHITECTURES[archive["architecture"]]
        folder = os.path.dirname(archive["program"])
        architecture[name] = {"url": release.url(archive["file"]), "hash": archive["sha256"],
                              "extract_dir": folder}
        # The same names with the version left to fill in.
        autoupdate[name] = {"url": release.url(archive["file"]).replace(version, "$version"),
                            "extract_dir": folder.replace(version, "$version")}
    identifiers = ",".join([facts["license"]] + release.carried_licenses)
    x64 = next(d["file"] for d in release.of("zip") if d["architecture"] == "x64")
    manifest = {
        "version": version,
        "description": facts["description"],
        "homepage": facts["homepage"],
        "license": {"identifier": identifiers, "url": release.url(license_name)},
        "architecture": architecture,
        "bin": release.program,
        # The newest release is the one whose sums the base URL holds.
        "checkver": {"url": release.url("SHA256SUMS"),
                     "regex": x64.replace(version, "@").replace(".", r"\.").replace("@", r"([\d.]+)")},
        "autoupdate": {"architecture": autoupdate},
    }
    return json.dumps(manifest, indent=4, ensure_ascii=False) + "\n"


def manifest_files(release, license_name, notes_name):
    files = {"greeting.json": scoop_manifest(release, license_name)}
    for name, text in winget_manifests(release, license_name, notes_name).items():
        files[os.path.join("winget", name)] = text
    return files


def write(args):
    release = Release(args.build, args.files)
    # The license and the release notes, published beside the manifests
    # that name them.
    names = []
    for source in (args.license, args.release_notes):
        names.append(os.path.basename(source))
        shutil.copyfile(source, os.path.join(args.out, names[-1]))
    files = manifest_files(release, *names)
    shutil.rmtree(os.path.join(args.out, "winget"), ignore_errors=True)
    for name, text in files.items():
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        print(path)


def read_manifests(out):
    with open(os.path.join(out, "greeting.json"), encoding="utf-8") as f:
        scoop = json.load(f)
    winget = {}
    folder = os.path.join(out, "winget")
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            winget[name] = yaml.safe_load(f)
    return scoop, winget


def check(args):
    checks = Checks()
    release = Release(args.build, args.files)
    scoop, winget = read_manifests(args.out)
    facts = release.facts
    by_url = {release.url(d["file"]): d for d in release.downloads}

    # Every download has its winget installer and Scoop's zips, and each
    # names a file of the release whose SHA-256 it gives.
    installer = next((m for m in winget.values() if m.get("ManifestType") == "installer"), {})
    installers = installer.get("Installers", [])
    described = [(i.get("InstallerUrl"), i.get("InstallerSha256", "").lower(), i)
                 for i in installers]
    described += [(a.get("url"), a.get("hash", ""), a)
                  for a in scoop.get("architecture", {}).values()]
    checks.expect("winget's installers are the four downloads, each once",
                  sorted(i.get("InstallerUrl", "") for i in installers) == sorted(by_url),
                  ", ".join(sorted(i.get("InstallerUrl", "") for i in installers)))
    for url, digest, _ in described:
        download = by_url.get(url)
        checks.expect(f"{url} is a download of the release", download is not None)
        if download:
            checks.expect(f"{url}: the hash is the SHA-256 of {download['path']}",
                          digest == download["sha256"], f"{digest} != {download['sha256']}")

    with tempfile.TemporaryDirectory(prefix="greeting-manifests-") as scratch:
        msi_programs = {}
        for entry in installers:
            download = by_url.get(entry.get("InstallerUrl"))
            if not download:
                continue
            arch = entry.get("Architecture")
            what = f"winget's {entry.get('InstallerType')} installer for {arch}"
            checks.expect(f"{what}: its architecture is its file's ({download['file']})",
                          arch == download["architecture"])
            if download["kind"] == "msi":
                properties = download["properties"]
                arp = (entry.get("AppsAndFeaturesEntries") or [{}])[0]
                checks.expect(f"{what}: ProductCode is the .msi's ({properties['ProductCode']})",
                              entry.get("ProductCode") == properties["ProductCode"] ==
                              arp.get("ProductCode"), f"{entry.get('ProductCode')}, "
                              f"{arp.get('ProductCode')}")
                checks.expect(f"{what}: UpgradeCode is the .msi's ({properties['UpgradeCode']}) "
                              "and the build's",
                              arp.get("UpgradeCode") == properties["UpgradeCode"] ==
                              "{" + download["upgrade_code"] + "}", arp.get("UpgradeCode"))
                for key, column in (("DisplayName", "ProductName"), ("Publisher", "Manufacturer"),
                                    ("DisplayVersion", "ProductVersion")):
                    checks.expect(f"{what}: {key} is the .msi's {column} ({properties[column]})",
                                  arp.get(key) == properties[column], arp.get(key))
                checks.expect(f"{what}: the .msi is greeting {release.version} by "
                              f"{facts['publisher']}",
                              (properties["ProductName"], properties["Manufacturer"],
                               properties["ProductVersion"]) ==
                              (facts["name"], facts["publisher"], release.version))
                template = msi_template(download["path"])
                checks.expect(f"{what}: the .msi is for {arch} (its platform: {template})",
                              MSI_TEMPLATES.get(template) == arch)
                program = msi_program(download["path"], release.program,
                                      os.path.join(scratch, arch))
                checks.expect(f"{what}: the .msi installs {release.program}", program)
                if program:
                    with open(program, "rb") as f:
                        msi_programs[arch] = f.read()
                    machine, _ = pe_facts(msi_programs[arch])
                    checks.expect(f"{what}: the program it installs is for {arch} (PE: "
                                  f"{machine})", machine == arch)
        for entry in installers:
            download = by_url.get(entry.get("InstallerUrl"))
            if not download or download["kind"] != "zip":
                continue
            arch = entry.get("Architecture")
            nested = (entry.get("NestedInstallerFiles") or [{}])[0]
            path = nested.get("RelativeFilePath", "")
            with zipfile.ZipFile(download["path"]) as archive:
                names = archive.namelist()
                data = archive.read(path) if path in names else b""
            what = f"the {arch} zip's nested {path}"
            checks.expect(f"{what} is in {download['file']}", path in names)
            checks.expect(f"{what} is the program ({release.program}), called "
                          f"{facts['name']}",
                          os.path.basename(path) == release.program and
                          nested.get("PortableCommandAlias") == facts["name"])
            machine, signed = pe_facts(data)
            checks.expect(f"{what} is for {arch} (PE: {machine})", machine == arch)
            checks.expect(f"{what} is the exe the {arch} .msi installs",
                          arch in msi_programs and data == msi_programs[arch])
            if args.signed:
                checks.expect(f"{what} carries an Authenticode signature", signed)
    checks.expect(f"winget's commands: {facts['name']}",
                  installer.get("Commands") == [facts["name"]], installer.get("Commands"))

    locale = next((m for m in winget.values() if m.get("ManifestType") == "defaultLocale"), {})
    for key in ("LicenseUrl", "ReleaseNotesUrl"):
        url = locale.get(key, "")
        name = url[len(facts["homepage"]) + 1:] if url.startswith(facts["homepage"] + "/") else ""
        checks.expect(f"winget's {key} names a file published beside the downloads ({url})",
                      name and os.path.isfile(os.path.join(args.out, name)))
    license_url = scoop.get("license", {}).get("url")
    checks.expect(f"Scoop's license URL is winget's ({license_url})",
                  license_url == locale.get("LicenseUrl"))

    # Scoop: its zips by architecture, the program on the PATH.
    for arch, name in SCOOP_ARCHITECTURES.items():
        entry = scoop.get("architecture", {}).get(name, {})
        download = by_url.get(entry.get("url"), {})
        checks.expect(f"Scoop's {name} is the {arch} zip", download.get("kind") == "zip" and
                      download.get("architecture") == arch, entry.get("url"))
        extract = entry.get("extract_dir")
        checks.expect(f"Scoop's {name}: {extract}\\{scoop.get('bin')} is the program in the zip",
                      download.get("program") == f"{extract}/{scoop.get('bin')}")
    if args.sums:
        with open(args.sums, encoding="utf-8") as f:
            sums = f.read()
        checkver = scoop.get("checkver", {})
        found = re.search(checkver.get("regex", "^$"), sums)
        checks.expect(f"Scoop's checkver finds version {release.version} in "
                      f"{os.path.basename(args.sums)} (its URL: {checkver.get('url')})",
                      found and found.group(1) == release.version and
                      checkver.get("url") == release.url(os.path.basename(args.sums)),
                      found and found.group(1))

    # README's commands fetch these very files.
    if args.readme:
        with open(args.readme, encoding="utf-8") as f:
            text = f.read()
        section = text.split("\n## Installing and updating on Windows", 1)[-1].split("\n## ", 1)[0]
        fetched = set(re.findall(re.escape(facts["homepage"]) + r"/([^\s`]+)", section))
        written = {"greeting.json"} | {f"winget/{name}" for name in winget}
        checks.expect(f"{args.readme} fetches every manifest, and no other file "
                      f"({', '.join(sorted(fetched))})", fetched == written,
                      ", ".join(sorted(fetched ^ written)))
        checks.expect(f"{args.readme} installs from a folder holding the winget files",
                      "winget install --manifest" in section)

    # Scoop's autoupdate, filled in with the next version.
    templates = scoop.get("autoupdate", {}).get("architecture", {})
    following = facts["next_version"]
    for arch, name in SCOOP_ARCHITECTURES.items():
        template = templates.get(name, {})
        download = next(d for d in release.of("zip") if d["architecture"] == arch)
        url = template.get("url", "").replace("$version", following)
        checks.expect(f"Scoop's autoupdate for {name}, filled in with {following}, names "
                      f"{download['next_file']}", url == release.url(download["next_file"]), url)
        folder = template.get("extract_dir", "").replace("$version", following)
        checks.expect(f"Scoop's autoupdate for {name}: its folder is {following}'s",
                      f"{folder}/{scoop.get('bin')}" == download["next_program"], folder)
    if args.next_build:
        upcoming = Release(args.next_build, args.next_files)
        checks.expect(f"the next builds are version {following}", upcoming.version == following)
        updated = json.loads(json.dumps(scoop))
        updated["version"] = following
        for arch, name in SCOOP_ARCHITECTURES.items():
            template = templates.get(name, {})
            filled = {key: value.replace("$version", following)
                      for key, value in template.items()}
            # As Scoop's autoupdate does: each URL's file downloaded and hashed.
            download = by_url_name(upcoming, os.path.basename(filled.get("url", "")))
            if download is None:
                checks.expect(f"{filled.get('url')} is a file of version {following}", False)
                continue
            with zipfile.ZipFile(download["path"]) as archive:
                names = archive.namelist()
            program = f"{filled.get('extract_dir')}/{scoop.get('bin')}"
            checks.expect(f"{download['file']} holds {program}, as the autoupdate's folder says",
                          program in names)
            target = updated["architecture"].setdefault(name, {})
            target.update(filled)
            target["hash"] = download["sha256"]
        expected = json.loads(scoop_manifest(upcoming, license_name_of(scoop, facts)))
        checks.expect(f"Scoop's manifest updated to {following} is the one written for "
                      f"{following}'s files", updated == expected,
                      f"{json.dumps(updated, sort_keys=True)} != {json.dumps(expected, sort_keys=True)}")
    return checks.finish(f"the manifests in {args.out}")


def by_url_name(release, name):
    return next((d for d in release.downloads if d["file"] == name), None)


def license_name_of(scoop, facts):
    url = scoop.get("license", {}).get("url", "")
    return url[len(facts["homepage"]) + 1:]


def validate(args):
    checks = Checks()
    for name, document, schema in schema_pairs(args.out):
        errors = validation_errors(document, schema)
        checks.expect(f"{name} follows {schema}", not errors, "; ".join(errors))
    return checks.finish(f"the manifests in {args.out}, against their schemas")


def schema_pairs(out):
    """Each manifest with the name of the schema it follows."""
    scoop, winget = read_manifests(out)
    pairs = [("greeting.json", scoop, "scoop.schema.json")]
    for name, document in winget.items():
        kind = document.get("ManifestType") if isinstance(document, dict) else None
        pairs.append((f"winget/{name}", document, f"winget-{kind}.schema.json"))
    return pairs


def validation_errors(document, schema_name):
    """jsonschema's findings, each as 'path: message [keyword]'."""
    import jsonschema

    path = os.path.join(SCHEMAS, schema_name)
    if not os.path.isfile(path):
        return [f"no schema {schema_name}"]
    with open(path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema)
    return [f"/{'/'.join(str(p) for p in error.absolute_path)}: {error.message} "
            f"[{error.validator}]"
            for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=("write", "check", "validate"))
    parser.add_argument("out")
    parser.add_argument("--build", nargs="+", default=[])
    parser.add_argument("--files", nargs="+", default=[])
    parser.add_argument("--license")
    parser.add_argument("--release-notes")
    parser.add_argument("--sums")
    parser.add_argument("--readme")
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--next-build", nargs="+", default=[])
    parser.add_argument("--next-files", nargs="+", default=[])
    args = parser.parse_args()
    if args.command == "write":
        if not (args.build and args.files and args.license and args.release_notes):
            parser.error("write needs --build, --files, --license and --release-notes")
        write(args)
        return 0
    if args.command == "check":
        if not (args.build and args.files):
            parser.error("check needs --build and --files")
        return check(args)
    return validate(args)


if __name__ == "__main__":
    sys.exit(main())
