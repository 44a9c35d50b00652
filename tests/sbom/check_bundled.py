#!/usr/bin/env python3
"""Checks that each download names the works linked into its program, at the
versions dpkg reports now for the files the link took, under the licenses
those works' own copyright files give, and carries their notices.

    check_bundled.py --map PROGRAM.map --program PROGRAM [--notices FILE]
                     [--copyright FILE] [--license SPDX] DOWNLOAD...

What was linked is read from the linker's own map of the program, never
from what the build was told, and read here, apart from the code that
wrote the downloads: every file outside the build folder that put an input
section into the program (the map's input-section lines: lld's, or the
memory map of GNU ld's), the Debian package dpkg says installed each, and
that package's version, architecture and source as dpkg-query gives them
now. packaging/bundled.py's facts(), the reading the build made, done
again now, must name exactly those files, packages and versions, and give
each package the work it holds: its source package, or for a
cross-toolchain or MinGW package a source its own Built-Using names. Then:

- each work's license, as the downloads name it, is the one its packages'
  copyright files grant: the license proper in the file's main grant (its
  first "is free software" paragraph, or a machine-readable file's
  "Files: *" paragraph), each exception anywhere in it (EVIDENCE);
- every download's bill of materials (DOWNLOAD.cdx.json) describes that
  download and the program (their SHA-256), and nests one component per
  work (its source package, version, license and source package URL, which
  security trackers follow), and in each the packages that carried it, with
  their package URLs and, as evidence, exactly the archives the link took;
  it names the tool that wrote it, and its serial number changes with its
  content but not from one run to the next;
- a .deb's Static-Built-Using names every work's source and every source
  of a package that carried one, Built-Using those whose license wants
  their source kept beside the program (the C library);
- an .rpm's License tag names the program's license and every work's, and
  it provides bundled(WORK) = the work's upstream version, for each work;
- the notices (--notices, which every download carries: check_downloads.py)
  name each work, its version, license and packages, quote each package's
  copyright file and the complete text of each license Debian keeps in
  /usr/share/common-licenses, and for the C library name its exact source
  package and the commands that relink the program;
- the Debian copyright file (--copyright) is machine-readable, and has a
  Files paragraph for each work (the files the link took, its license) and
  a License paragraph for each license.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGING = os.path.join(HERE, os.pardir, os.pardir, "packaging")
sys.path.insert(0, os.path.join(HERE, os.pardir, "lib"))
sys.path.insert(0, PACKAGING)
from checks import Checks, kind_of  # noqa: E402
import bundled  # noqa: E402

# What shows that a copyright file grants a license: a pattern of its
# grant's words (whitespace made single blanks), or, in a machine-readable
# copyright file, the names Debian gives it.
EVIDENCE = {
    "LGPL-2.1-or-later": (r"GNU Lesser General Public License .*?version 2\.1 of the License, "
                          r"or \(at your option\) any later version", {"LGPL-2.1+"}),
    "GPL-3.0-or-later": (r"GNU General Public License .*?version 3,? (of the License, )?"
                         r"or \(at your option\) any later version", {"GPL-3+"}),
    "GCC-exception-3.1": (r"version 3\.1 of the GCC Runtime Library Exception", set()),
    "ZPL-2.1": (r"Zope Public License \(ZPL\) Version 2\.1", {"ZPL-2.1"}),
    "MIT": (r"Permission is hereby granted, free of charge", {"Expat", "MIT"}),
}


def words(text):
    return " ".join(text.split())


def main_grant(text):
    """(license names, grant text): a machine-readable copyright file's
    "Files: *" paragraph's License, or a free-form one's first paragraph
    that says what is free software."""
    if text.startswith("Format:"):
        match = re.search(r"^Files: \*\n(?:.+\n)*?License: (.+)$", text, re.M)
        return ({match.group(1).strip()} if match else set()), ""
    for paragraph in re.split(r"\n\s*\n", text):
        if "is free software; you can redistribute it" in paragraph:
            return set(), words(paragraph)
    return set(), ""


# The map's lines that name an input section, the file it came from in
# the group "file" (an archive member as ARCHIVE(MEMBER)):
#   lld: VMA, LMA, size and alignment, then the input, 8 columns in (an
#        output section is at 0, a symbol at 16), as FILE:(SECTION);
#   GNU ld, in its memory map: SECTION ADDRESS SIZE FILE, the section's
#        name on a line of its own when it is long; *fill* names no file.
LLD_HEADER = re.compile(r"\s*VMA\s+LMA\s+Size\s+Align\s+Out\s+In\s+Symbol")
LLD_INPUT = re.compile(r"\s*[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9]+ {9}(?P<file>[^ ].*?):\(.*\)")
GNU_LD_MEMORY_MAP = "Linker script and memory map"
GNU_LD_INPUT = re.compile(r" (?:[^ *]\S*)?\s+0x[0-9a-f]+\s+0x[0-9a-f]+ +(?P<file>[^ ].*?)\s*")


def map_inputs(map_file):
    """The real paths of the files outside the build folder that put an
    input section into the program, as its link map names them: archives
    (for their members) and objects taken whole. The build's own objects
    (and the linker's own sections) are named by relative paths, and left
    out. Raises ValueError for a map of no known kind."""
    with open(map_file, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    if lines and LLD_HEADER.fullmatch(lines[0]):
        pattern, body = LLD_INPUT, lines[1:]
    elif GNU_LD_MEMORY_MAP in lines:
        # What comes before it lists the members loaded and the sections
        # discarded, in the same form: only the memory map says what is in.
        pattern, body = GNU_LD_INPUT, lines[lines.index(GNU_LD_MEMORY_MAP):]
    else:
        raise ValueError(f"{map_file} is neither lld's map nor GNU ld's")
    found = set()
    for line in body:
        match = pattern.fullmatch(line)
        if match and match.group("file").startswith("/"):
            name = match.group("file")
            member = re.fullmatch(r"(.+\.a)\([^()]+\)", name)
            found.add(os.path.realpath(member.group(1) if member else name))
    return found


def installed_by(paths):
    """{package: [its paths]}: the Debian package that installed each path,
    as dpkg says, with its version, architecture, source and source version,
    and its Built-Using, as dpkg-query says now; a path no package or
    several packages hold is under None."""
    run = subprocess.run(["dpkg", "--search", *sorted(paths)], capture_output=True, text=True)
    owner = {}
    for line in run.stdout.splitlines():
        names, _, path = line.partition(": ")
        if not names.startswith("diversion ") and path in paths:
            owner[path] = None if "," in names else names
    packages = {}
    for path in sorted(paths):
        packages.setdefault(owner.get(path), []).append(path)
    fields = ("Package", "Version", "Architecture", "source:Package", "source:Version",
              "Built-Using")
    described = {}
    for name in sorted(set(packages) - {None}):
        values = subprocess.run(
            ["dpkg-query", "--show", "--showformat=" + "\t".join(f"${{{f}}}" for f in fields),
             name], capture_output=True, text=True, check=True).stdout.split("\t")
        described[values[0]] = dict(zip(fields, values), files=packages[name])
    if None in packages:
        described[None] = {"files": packages[None]}
    return described


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def relations(value):
    return set(bundled.relations(value))


def carried_program(download, built):
    """The bytes of the program a Windows download carries, signed where a
    key was given (check_downloads.py checks that it is the one built, once
    its signature is removed); elsewhere the one built. None if it is not
    there once."""
    if download.endswith(".zip"):
        with zipfile.ZipFile(download) as z:
            names = [n for n in z.namelist() if n.endswith("/greeting.exe")]
            return z.read(names[0]) if len(names) == 1 else None
    path = built
    with tempfile.TemporaryDirectory() as work:
        if download.endswith(".msi"):
            subprocess.run(["msiextract", "-C", work, download], check=True,
                           stdout=subprocess.DEVNULL)
            found = [os.path.join(root, "greeting.exe") for root, _, files in os.walk(work)
                     if "greeting.exe" in files]
            if len(found) != 1:
                return None
            path = found[0]
        with open(path, "rb") as f:
            return f.read()


def purl_parts(purl):
    parsed = urllib.parse.urlsplit(purl)
    name, _, version = parsed.path.rpartition("@")
    return (parsed.scheme, urllib.parse.unquote(name), urllib.parse.unquote(version),
            dict(urllib.parse.parse_qsl(parsed.query)))


class Checker(Checks):
    def __init__(self, args):
        super().__init__()
        self.args = args
        try:
            inputs = map_inputs(args.map)
        except (OSError, ValueError) as error:
            raise SystemExit(f"FAIL: the link map: {error}") from error
        # What the map and dpkg say the program carries, read here.
        self.linked = installed_by(inputs)
        for name, package in sorted(self.linked.items(), key=lambda item: str(item[0])):
            print(f"   linked: {name} {package.get('Version')} ({package.get('Architecture')}, "
                  f"source {package.get('source:Package')} {package.get('source:Version')}): "
                  f"{' '.join(package['files'])}")
        self.expect("every file the link took from outside the build is one Debian package's",
                    None not in self.linked, f"{self.linked.get(None, {}).get('files')}")
        self.archives = sorted(path for path in inputs if path.endswith(".a"))
        self.expect("the link took members from archives of installed packages", self.archives,
                    f"no archive in {args.map}")
        # What packaging/bundled.py says of the same link.
        self.facts = bundled.facts(args.map)
        self.works = {work["name"]: work for work in self.facts["works"]}
        self.expect_facts()
        for work in self.facts["works"]:
            self.expect_license(work)

    def files_of(self, work):
        """The files the link took from the packages that carried `work`,
        as read here, in the order the downloads list them."""
        return [path for carrier in work["carriers"]
                for path in self.linked.get(carrier["package"], {}).get("files", [])]

    def expect_facts(self):
        """bundled.py's facts name each package the map's files came from,
        at the version dpkg gives, with exactly those files, and a work it
        holds."""
        said = {c["package"]: (w, c) for w in self.facts["works"] for c in w["carriers"]}
        read = {name: package for name, package in self.linked.items() if name is not None}
        self.expect("the facts name every package the link took files from, and no other",
                    sorted(said) == sorted(read), f"they name {sorted(said)}, the map and dpkg "
                    f"{sorted(read)}")
        for name in sorted(set(said) & set(read)):
            work, carrier = said[name]
            package = read[name]
            self.expect(f"the facts give {name} {package['Version']} ({package['Architecture']}, "
                        f"source {package['source:Package']} {package['source:Version']})",
                        (carrier["version"], carrier["architecture"], carrier["source"],
                         carrier["source_version"]) ==
                        (package["Version"], package["Architecture"], package["source:Package"],
                         package["source:Version"]),
                        f"{carrier['version']} ({carrier['architecture']}, source "
                        f"{carrier['source']} {carrier['source_version']})")
            self.expect(f"the facts give {name} the files the link took from it: "
                        f"{' '.join(package['files'])}", carrier["files"] == package["files"],
                        f"they give {' '.join(carrier['files']) or 'none'}")
            self.expect(f"the facts give {name} the archives the link took from it",
                        carrier["archives"] == [f for f in package["files"] if f.endswith(".a")],
                        f"they give {' '.join(carrier['archives']) or 'none'}")
            holds = {(package["source:Package"], package["source:Version"])} | \
                relations(package["Built-Using"])
            self.expect(f"the facts' work of {name}, {work['name']} {work['version']}, is its "
                        "source or one its Built-Using names",
                        (work["name"], work["version"]) in holds, f"{sorted(holds)}")

    def expect_license(self, work):
        """The work's license is the one each package that carried it says."""
        ids = bundled.license_ids(work["license"])
        for carrier in work["carriers"]:
            with open(carrier["copyright"], encoding="utf-8") as f:
                text = f.read()
            names, grant = main_grant(text)
            pattern, dep5_names = EVIDENCE.get(ids[0], (None, set()))
            self.expect(f"{work['name']}: {carrier['copyright']} grants {ids[0]} in its main "
                        "grant", pattern and (names & dep5_names or re.search(pattern, grant)),
                        f"its main grant: {names or grant[:200]!r}")
            for exception in ids[1:]:
                pattern, _ = EVIDENCE.get(exception, (None, set()))
                self.expect(f"{work['name']}: {carrier['copyright']} names {exception}",
                            pattern and re.search(pattern, words(text)))

    # -- bills of materials

    def sbom(self, download):
        """The download's bill of materials, checked."""
        name = os.path.basename(download)
        path = download + ".cdx.json"
        if not self.expect(f"{name} has its bill of materials beside it", os.path.exists(path)):
            return
        with open(path, encoding="utf-8") as f:
            bom = json.load(f)
        subject = bom.get("metadata", {}).get("component", {})
        self.expect(f"{path} describes {name}", subject.get("name") == name,
                    f"it describes {subject.get('name')!r}")
        hashes = {h.get("alg"): h.get("content") for h in subject.get("hashes", [])}
        self.expect(f"{path} gives {name}'s SHA-256", hashes.get("SHA-256") == sha256(download),
                    f"{hashes.get('SHA-256')} is not {sha256(download)}")
        tools = bom.get("metadata", {}).get("tools", {}).get("components", [])
        self.expect(f"{path} names the tool that wrote it, with its version",
                    tools and all(t.get("name") and t.get("version") for t in tools), f"{tools}")
        programs = [c for c in bom.get("components", []) if c.get("type") == "application"]
        if not self.expect(f"{path} lists one program", len(programs) == 1, f"{len(programs)}"):
            return
        program = programs[0]
        hashes = {h.get("alg"): h.get("content") for h in program.get("hashes", [])}
        carried = carried_program(download, self.args.program)
        carried_hash = hashlib.sha256(carried).hexdigest() if carried is not None else None
        self.expect(f"{path}: the program's SHA-256 is that of the program the download carries",
                    carried_hash and hashes.get("SHA-256") == carried_hash,
                    f"{hashes.get('SHA-256')} is not {carried_hash}")

        listed = {work.get("name"): work for work in program.get("components", [])}
        self.expect(f"{path}: names the works the link took, and no other",
                    sorted(listed) == sorted(self.works), f"{sorted(listed)}, linked "
                    f"{sorted(self.works)}")
        evidence = []
        for name_, work in self.works.items():
            self.expect_work(path, listed.get(name_, {}), work, evidence)
        self.expect(f"{path}: its evidence is the archives the link took, each once",
                    sorted(evidence) == self.archives,
                    f"listed {sorted(evidence)}, linked {self.archives}")
        dependencies = {d.get("ref"): d.get("dependsOn") for d in bom.get("dependencies", [])}
        self.expect(f"{path}: the program depends on each work, and on nothing else",
                    sorted(dependencies.get(program.get("bom-ref")) or []) ==
                    sorted(w.get("bom-ref") for w in listed.values()),
                    f"{dependencies.get(program.get('bom-ref'))}")
        if carried is not None:
            self.expect_serial(download, path, bom, carried)

    def expect_work(self, path, component, work, evidence):
        label = f"{path}: {work['name']}"
        distro = f"{self.facts['distribution']}-{self.facts['distribution_release']}"
        self.expect(f"{label} at version {work['version']}",
                    component.get("version") == work["version"], f"{component.get('version')!r}")
        licenses = component.get("licenses", [])
        named = licenses[0].get("expression") or licenses[0].get("license", {}).get("id") \
            if len(licenses) == 1 else None
        self.expect(f"{label} under {work['license']}", named == work["license"], f"{licenses}")
        self.expect(f"{label}: its package URL is its source package's, as trackers follow it",
                    purl_parts(component.get("purl", "")) ==
                    ("pkg", f"deb/{self.facts['distribution']}/{work['name']}", work["version"],
                     {"arch": "source", "distro": distro}), component.get("purl"))
        carried = {c.get("name"): c for c in component.get("components", [])}
        self.expect(f"{label}: names the packages that carried it",
                    sorted(carried) == sorted(c["package"] for c in work["carriers"]),
                    f"{sorted(carried)}")
        for carrier in work["carriers"]:
            listed = carried.get(carrier["package"], {})
            upstream = carrier["source"]
            if carrier["source_version"] != carrier["version"]:
                upstream += "@" + carrier["source_version"]
            self.expect(f"{label}: {carrier['package']} {carrier['version']} "
                        f"({carrier['architecture']}), from {upstream}, on {distro}",
                        listed.get("version") == carrier["version"] and
                        purl_parts(listed.get("purl", "")) ==
                        ("pkg", f"deb/{self.facts['distribution']}/{carrier['package']}",
                         carrier["version"], {"arch": carrier["architecture"], "distro": distro,
                                              "upstream": upstream}), f"{listed.get('purl')}")
            evidence += [o.get("location") for o in
                         listed.get("evidence", {}).get("occurrences", [])]

    def expect_serial(self, download, path, bom, carried):
        """sbom.py, run again for this download, writes the same bytes; with
        one fact changed, another serial number."""
        serial = bom.get("serialNumber", "")
        self.expect(f"{path}: its serial number is a UUID URN",
                    re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", serial), serial)
        program = next(c for c in bom["components"] if c.get("type") == "application")
        command = [sys.executable, os.path.join(PACKAGING, "sbom.py"),
                   "--name", program["name"], "--version", program["version"],
                   "--description", program["description"],
                   "--license", program["licenses"][0].get("license", {}).get("id", ""),
                   "--supplier", program["supplier"]["name"],
                   "--homepage", program["externalReferences"][0]["url"],
                   "--epoch", str(int(datetime.datetime.fromisoformat(
                       bom["metadata"]["timestamp"].replace("Z", "+00:00")).timestamp())),
                   "--download", download]
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "program"), "wb") as f:
                f.write(carried)
            command += ["--program", os.path.join(work, "program")]
            changed = json.loads(json.dumps(self.facts))
            changed["works"][0]["version"] += "+corrected"
            outputs = []
            for name, facts in (("same", self.facts), ("changed", changed)):
                with open(os.path.join(work, f"{name}.json"), "w", encoding="utf-8") as f:
                    json.dump(facts, f)
                subprocess.run(command + ["--facts", os.path.join(work, f"{name}.json"),
                                          "--output", os.path.join(work, f"{name}.cdx.json")],
                               check=True)
                with open(os.path.join(work, f"{name}.cdx.json"), "rb") as f:
                    outputs.append(f.read())
        with open(path, "rb") as f:
            self.expect(f"{path}: written again from the same facts, the same bytes",
                        outputs[0] == f.read())
        self.expect(f"{path}: with one fact corrected, another serial number",
                    json.loads(outputs[1]).get("serialNumber") != serial)

    # -- the packages' fields

    def sources(self, kept_only=False):
        return {(name, version) for work in self.facts["works"]
                if not kept_only or work["source_with_program"]
                for name, version in [(work["name"], work["version"])] +
                [(c["source"], c["source_version"]) for c in work["carriers"]]}

    def deb(self, download):
        self.sbom(download)
        fields = {}
        for key in ("Built-Using", "Static-Built-Using"):
            fields[key] = subprocess.run(["dpkg-deb", "--field", download, key],
                                         capture_output=True, text=True, check=True).stdout.strip()
        wanted = self.sources()
        self.expect(f"{download}: Static-Built-Using names every work's source and every "
                    "source of a package that carried one",
                    relations(fields["Static-Built-Using"]) == wanted,
                    f"{fields['Static-Built-Using']!r}, linked {sorted(wanted)}")
        wanted = self.sources(kept_only=True)
        self.expect(f"{download}: Built-Using names the sources whose license wants them kept "
                    "beside the program, and nothing else",
                    wanted and relations(fields["Built-Using"]) == wanted,
                    f"{fields['Built-Using']!r}, wanted {sorted(wanted)}")

    def rpm(self, download):
        self.sbom(download)

        def query(fmt):
            return subprocess.run(["rpm", "-qp", "--nosignature", "--qf", fmt, download],
                                  capture_output=True, text=True, check=True).stdout
        bundled_ = {tuple(re.fullmatch(r"bundled\((.+)\) = (\S+)", line).groups())
                    for line in query("[%{PROVIDES} = %{PROVIDEVERSION}\n]").splitlines()
                    if line.startswith("bundled(")}
        wanted = {(name, work["upstream"]) for name, work in self.works.items()}
        self.expect(f"{download}: provides bundled() each work at its upstream version, and "
                    "nothing else", bundled_ == wanted,
                    f"provides {sorted(bundled_)}, linked {sorted(wanted)}")
        tag = query("%{LICENSE}")
        named = {part.strip("() ") for part in tag.split(" AND ")}
        wanted = {self.args.license} | {work["license"] for work in self.works.values()}
        self.expect(f"{download}: its License names the program's license and every work's",
                    named == wanted, f"{tag!r}, wanted {' AND '.join(sorted(wanted))}")

    # -- the notices and the copyright file

    def notices(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for work in self.facts["works"]:
            self.expect(f"{path} names {work['name']} {work['version']} under {work['license']}",
                        f"{work['name']} {work['version']}: " in text and
                        f"license: {work['license']}\n" in text)
            for carrier in work["carriers"]:
                self.expect(f"{path} names {carrier['package']} {carrier['version']} "
                            f"(source {carrier['source']} {carrier['source_version']})",
                            f"from {carrier['package']} {carrier['version']} "
                            f"({carrier['architecture']}), source package {carrier['source']} "
                            f"{carrier['source_version']}\n" in text)
                with open(carrier["copyright"], encoding="utf-8") as f:
                    self.expect(f"{path} quotes {carrier['copyright']} whole",
                                f.read().rstrip("\n") in text)
            for license_id in bundled.license_ids(work["license"]):
                full = bundled.LICENSES[license_id].get("text")
                if full:
                    with open(full, encoding="utf-8") as f:
                        self.expect(f"{path} holds {license_id}'s complete text ({full})",
                                    f.read().rstrip("\n") in text)
            if work["source_with_program"]:
                self.expect_source_offer(path, text, work)
        if not any(w["source_with_program"] for w in self.facts["works"]):
            self.expect(f"{path}: no source offer where no work's license asks for one",
                        "its source, and relinking the program" not in text)

    def expect_source_offer(self, path, text, work):
        """The C library's exact source is named as dpkg knows it, and the
        relinking commands are given (tests/source/clean_system.sh runs
        them)."""
        quoted = urllib.parse.quote(work["version"], safe="")
        for what, needle in [
                ("the source package and version", f"Debian source package {work['name']}, "
                                                   f"version {work['version']}."),
                ("where Debian keeps that version",
                 f"https://snapshot.debian.org/package/{work['name']}/{quoted}/"),
                ("the command that fetches it", f"`apt-get source {work['name']}={work['version']}`"),
                ("the files to change", " ".join(os.path.basename(f)
                                                 for f in self.files_of(work))),
                ("the relinking commands", '"-DCMAKE_EXE_LINKER_FLAGS=-B DIR -L DIR"')]:
            self.expect(f"{path}: for {work['name']}, {what}", needle in text, needle)

    def copyright(self, path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.expect(f"{path} is machine-readable",
                    text.startswith(f"Format: {bundled.COPYRIGHT_FORMAT}\n"))
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*(?:\n[ \t].*)*)", p, re.M))
                      for p in text.split("\n\n")]
        files = {p["Files"].split()[0] if "Files" in p else None: p for p in paragraphs}
        own = files.get("*", {})
        self.expect(f"{path}: the program's own files are under {self.args.license}",
                    own.get("License") == bundled.dep5_license(self.args.license), f"{own}")
        licenses = {p["License"].split("\n")[0] for p in paragraphs
                    if "License" in p and "Files" not in p}
        for work in self.facts["works"]:
            linked = sorted(f.lstrip("/") for f in self.files_of(work))
            paragraph = next((p for p in paragraphs
                              if sorted(p.get("Files", "").split()) == linked), {})
            name = bundled.dep5_license(work["license"])
            self.expect(f"{path}: a Files paragraph for {work['name']}'s files, under {name}",
                        paragraph.get("License") == name, f"{paragraph or 'none'}")
            self.expect(f"{path}: a License paragraph for {name}", name in licenses,
                        f"{sorted(licenses)}")
            for license_id in bundled.license_ids(work["license"]):
                full = bundled.LICENSES[license_id].get("text")
                self.expect(f"{path}: for {license_id}, where its complete text is",
                            not full or f"`{full}'" in text, full)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True, help="the linker's map of the program")
    parser.add_argument("--program", required=True,
                        help="the program built (a Windows download's own is read from it)")
    parser.add_argument("--notices", help="the notices the build wrote")
    parser.add_argument("--copyright", help="the Debian copyright file the build wrote")
    parser.add_argument("--license", default="MIT", help="the program's own license (SPDX)")
    parser.add_argument("downloads", nargs="+")
    args = parser.parse_args()
    checker = Checker(args)
    if args.notices:
        checker.notices(args.notices)
    if args.copyright:
        checker.copyright(args.copyright)
    kinds = {".deb": checker.deb, ".rpm": checker.rpm}
    for download in args.downloads:
        kinds.get(kind_of(download, kinds), checker.sbom)(download)
    return checker.finish(f"the works each download names ({' '.join(args.downloads)})")


if __name__ == "__main__":
    sys.exit(main())
