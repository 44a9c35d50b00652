#!/usr/bin/env python3
"""Checks that each download names the libraries linked into its program,
at the versions dpkg reports now for the files the link took.

    check_bundled.py --map PROGRAM.map --program PROGRAM DOWNLOAD...

What was linked is read from the linker's own map of the program (the
archives it took members from, and the start-up objects), never from what
the build was told; for each of those files dpkg -S names the package that
installed it and dpkg-query that package's version and source. Then:

- every download's bill of materials (DOWNLOAD.cdx.json) describes that
  download (its name and SHA-256) and the program built (its SHA-256), and
  nests one component per linked library: together their evidence is
  exactly the archives the link took, and each component's version and
  package URL are those of the package that holds its files (name,
  version, architecture, source package and version, distribution);
  the program depends on each of them, and on nothing else;
- a .deb's Static-Built-Using names the source package and version of every
  package the link took files from, and Built-Using those of the C library
  (libc.a, LGPL: its source must stay available), and nothing more;
- an .rpm provides bundled(NAME) = the upstream version of that library's
  package (Debian's version without epoch and revision) for each component
  its bill of materials lists, and no other bundled().
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from checks import Checks, kind_of  # noqa: E402


class Package:
    """One installed Debian package, as dpkg-query reports it."""

    def __init__(self, name):
        fields = subprocess.run(
            ["dpkg-query", "--show",
             "--showformat=${Package}\t${Architecture}\t${Version}\t${source:Package}\t"
             "${source:Version}", name],
            capture_output=True, text=True, check=True).stdout.split("\t")
        self.name, self.architecture, self.version, self.source, self.source_version = fields
        # Debian's upstream version: no epoch, no Debian revision.
        self.upstream = re.sub(r"-[^-]*$", "", re.sub(r"^[0-9]+:", "", self.version))

    def __repr__(self):
        return f"{self.name} {self.version} ({self.source} {self.source_version})"


def linked_files(map_file):
    """(archives, objects): the real paths of the archives the link took
    members from and of the objects it took whole, from its map (lld's, or
    GNU ld's memory map, which leaves out discarded sections). The build's
    own objects are named relative to the build folder, and left out."""
    with open(map_file, encoding="utf-8", errors="replace") as f:
        text = f.read()
    marker = "Linker script and memory map"
    if marker in text:
        text = text[text.index(marker):]
    text = "\n".join(line for line in text.splitlines() if not line.startswith("LOAD "))
    archives = {os.path.realpath(path)
                for path in re.findall(r"(/[^\s():]+\.a)\([^)]*\)", text)}
    objects = {os.path.realpath(path)
               for path in re.findall(r"(?<![^\s])(/[^\s():]+\.o)(?=[\s:]|$)", text, re.M)}
    return archives, objects


def owners(paths):
    """{path: Package} for each path, from dpkg -S."""
    run = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    found = {}
    for line in run.stdout.splitlines():
        if line.startswith("diversion "):
            continue
        name, path = line.split(": ", 1)
        found[path] = name.split(", ")[0]
    missing = set(paths) - set(found)
    if missing:
        raise SystemExit(f"FAIL: no Debian package holds {', '.join(sorted(missing))} "
                         f"(dpkg -S: {run.stderr.strip()})")
    packages = {name: Package(name) for name in set(found.values())}
    return {path: packages[name] for path, name in found.items()}


def distribution():
    """(ID, release) from /etc/os-release, as the package URLs name them."""
    values = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value.strip('"')
    return values["ID"], values.get("VERSION_ID") or values.get("VERSION_CODENAME")


def relations(value):
    """{(source, version)} of a field such as 'glibc (= 2.36-9), gcc-12 (= 12.2.0-14)'."""
    found = set()
    for item in filter(None, (part.strip() for part in value.split(","))):
        match = re.fullmatch(r"(\S+) \(= (\S+)\)", item)
        found.add(match.groups() if match else (item, None))
    return found


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Checker(Checks):
    def __init__(self, args):
        super().__init__()
        self.args = args
        archives, objects = linked_files(args.map)
        self.archives = archives
        self.owner = owners(archives | objects)
        # Every package the link took a file from, and the C library's.
        self.packages = {package.name: package for package in self.owner.values()}
        self.c_library = [self.owner[path] for path in archives if os.path.basename(path) == "libc.a"]
        self.distribution = distribution()
        self.expect("the link took members from archives of installed packages", archives,
                    f"no archive in {args.map}")
        for path in sorted(self.owner):
            print(f"   linked: {path} from {self.owner[path]}")

    def sbom(self, download):
        """The download's bill of materials, checked; its library
        components as {name: Package}, or None."""
        name = os.path.basename(download)
        path = download + ".cdx.json"
        if not self.expect(f"{name} has its bill of materials beside it", os.path.exists(path)):
            return None
        with open(path, encoding="utf-8") as f:
            bom = json.load(f)
        subject = bom.get("metadata", {}).get("component", {})
        self.expect(f"{path} describes {name}", subject.get("name") == name,
                    f"it describes {subject.get('name')!r}")
        hashes = {h.get("alg"): h.get("content") for h in subject.get("hashes", [])}
        self.expect(f"{path} gives {name}'s SHA-256", hashes.get("SHA-256") == sha256(download),
                    f"{hashes.get('SHA-256')} is not {sha256(download)}")
        programs = [c for c in bom.get("components", []) if c.get("type") == "application"]
        if not self.expect(f"{path} lists one program", len(programs) == 1, f"{len(programs)}"):
            return None
        program = programs[0]
        hashes = {h.get("alg"): h.get("content") for h in program.get("hashes", [])}
        self.expect(f"{path}: the program's SHA-256 is the built program's",
                    hashes.get("SHA-256") == sha256(self.args.program),
                    f"{hashes.get('SHA-256')} is not {sha256(self.args.program)}")

        libraries = program.get("components", [])
        evidence = [occurrence.get("location") for library in libraries
                    for occurrence in library.get("evidence", {}).get("occurrences", [])]
        self.expect(f"{path}: its libraries' files are the archives the link took, each once",
                    sorted(evidence) == sorted(self.archives),
                    f"listed {sorted(evidence)}, linked {sorted(self.archives)}")
        named = {}
        for library in libraries:
            label = f"{path}: {library.get('name')}"
            files = [o.get("location") for o in library.get("evidence", {}).get("occurrences", [])]
            held = {self.owner[f].name: self.owner[f] for f in files if f in self.owner}
            if not self.expect(f"{label}: its files are linked, all from one package",
                               len(held) == 1 and len(files) == len(
                                   [f for f in files if f in self.owner]), f"{files}: {held}"):
                continue
            package = next(iter(held.values()))
            named[library.get("name")] = package
            self.expect(f"{label}: version {package.version}, {package.name}'s",
                        library.get("version") == package.version,
                        f"found {library.get('version')!r}")
            self.expect_purl(label, library.get("purl", ""), package)
        # The start-up objects come from packages the components name.
        others = {p.name for p in self.packages.values()} - {p.name for p in named.values()}
        self.expect(f"{path}: every package the link took files from is named", not others,
                    ", ".join(sorted(others)))
        dependencies = {d.get("ref"): d.get("dependsOn") for d in bom.get("dependencies", [])}
        self.expect(f"{path}: the program depends on each library, and on nothing else",
                    sorted(dependencies.get(program.get("bom-ref")) or []) ==
                    sorted(library.get("bom-ref") for library in libraries),
                    f"{dependencies.get(program.get('bom-ref'))}")
        return named

    def expect_purl(self, label, purl, package):
        parsed = urllib.parse.urlsplit(purl)
        name, _, version = parsed.path.rpartition("@")
        qualifiers = dict(urllib.parse.parse_qsl(parsed.query))
        upstream = package.source
        if package.source_version != package.version:
            upstream += "@" + package.source_version
        distribution, release = self.distribution
        wanted = {"type": ("pkg", "deb/" + distribution + "/" + package.name, package.version),
                  "arch": package.architecture, "distro": f"{distribution}-{release}",
                  "upstream": upstream}
        found = {"type": (parsed.scheme, urllib.parse.unquote(name),
                          urllib.parse.unquote(version)),
                 **{key: qualifiers.get(key) for key in ("arch", "distro", "upstream")}}
        self.expect(f"{label}: its package URL names {package.name} {package.version} "
                    f"({package.architecture}), from {upstream}, on {distribution}-{release}",
                    found == wanted, f"{purl}")

    def deb(self, download):
        self.sbom(download)
        fields = {}
        for key in ("Built-Using", "Static-Built-Using"):
            fields[key] = subprocess.run(["dpkg-deb", "--field", download, key],
                                         capture_output=True, text=True, check=True).stdout.strip()
        wanted = {(p.source, p.source_version) for p in self.packages.values()}
        self.expect(f"{download}: Static-Built-Using names the source of every package linked in",
                    relations(fields["Static-Built-Using"]) == wanted,
                    f"{fields['Static-Built-Using']!r}, linked {sorted(wanted)}")
        wanted = {(p.source, p.source_version) for p in self.c_library}
        self.expect(f"{download}: Built-Using names the C library's source, and nothing else",
                    wanted and relations(fields["Built-Using"]) == wanted,
                    f"{fields['Built-Using']!r}, the C library {sorted(wanted)}")

    def rpm(self, download):
        named = self.sbom(download)
        provides = subprocess.run(["rpm", "-qp", "--nosignature", "--provides", download],
                                  capture_output=True, text=True, check=True).stdout.splitlines()
        bundled = {tuple(re.fullmatch(r"bundled\((.+)\) = (\S+)", line).groups())
                   for line in provides if line.startswith("bundled(")}
        if named is not None:
            wanted = {(name, package.upstream) for name, package in named.items()}
            self.expect(f"{download}: provides bundled() each linked library at its upstream "
                        "version, and nothing else", bundled == wanted,
                        f"provides {sorted(bundled)}, linked {sorted(wanted)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True, help="the linker's map of the program")
    parser.add_argument("--program", required=True, help="the program built")
    parser.add_argument("downloads", nargs="+")
    args = parser.parse_args()
    checker = Checker(args)
    kinds = {".deb": checker.deb, ".rpm": checker.rpm}
    for download in args.downloads:
        kinds.get(kind_of(download, kinds), checker.sbom)(download)
    return checker.finish(f"the libraries each download names ({' '.join(args.downloads)})")


if __name__ == "__main__":
    sys.exit(main())
