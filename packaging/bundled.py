#!/usr/bin/env python3
"""What the static program carries of other projects, found from what its
link took, and the notices a download must carry for it.

    bundled.py facts --map PROGRAM.map --output bundled.json
    bundled.py notices --facts bundled.json --template TEXT --preset NAME --version V
                       --output THIRD-PARTY-NOTICES
    bundled.py copyright --facts bundled.json --head COPYRIGHT --output COPYRIGHT
    bundled.py field --facts bundled.json built-using|static-built-using|
                     rpm-license|rpm-provides --license SPDX

`facts` reads the linker's map of the program: the archives it took members
from and the start-up objects it took whole, outside the build folder. dpkg
names the package that installed each (its carrier) and dpkg-query the
carrier's version, source and Built-Using. The work a carrier holds is its
source package, but for a cross-toolchain or MinGW package, which is built
from glibc's or GCC's own source and names it in its Built-Using: there the
work is the Built-Using entry whose version the carrier's own version
continues ("glibc (= 2.36-8)" for libc6-dev-arm64-cross 2.36-8cross1; not
binutils or linux, which built the package but are not in it). Nothing here
names a library by hand but the license of each work (WORKS), and what each
license asks of a download (LICENSES).

The other commands write from those facts: the notices file every download
carries beside LICENSE, the Debian copyright file (DEP-5) of the Linux
packages, and the packages' fields. Their bytes depend on the facts and the
files they quote alone.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import textwrap
import urllib.parse

# The license of each work, by its Debian source package, as an SPDX
# expression: what the work's own copyright file says of the files a
# program links (tests/sbom/check_bundled.py holds each against that file).
# A work that is not here stops the build: nothing is guessed.
WORKS = [
    (r"glibc", "the GNU C Library", "LGPL-2.1-or-later"),
    (r"gcc-[0-9]+", "GCC's runtime libraries",
     "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"mingw-w64", "the mingw-w64 runtime", "ZPL-2.1"),
]

# What each license (or exception) is called in a Debian copyright file,
# where its whole text is on a Debian system, and whether a program that
# carries a work under it must come with the work's source (the LGPL's
# section 6, for a statically linked program): that work's source package
# goes into the .deb's Built-Using, and the notices say how to get the
# source and relink the program.
LICENSES = {
    "MIT": {"dep5": "Expat"},
    "LGPL-2.1-or-later": {"dep5": "LGPL-2.1+", "text": "/usr/share/common-licenses/LGPL-2.1",
                          "source_with_program": True},
    "GPL-3.0-or-later": {"dep5": "GPL-3+", "text": "/usr/share/common-licenses/GPL-3"},
    "GCC-exception-3.1": {"dep5": "GCC-exception-3.1"},
    "ZPL-2.1": {"dep5": "ZPL-2.1"},
}

COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


# ---------------------------------------------------------------------------
# What the link took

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


def relations(value):
    """[(source, version)] of a field such as 'glibc (= 2.36-9), gcc-12 (= 12.2.0-14)'."""
    found = []
    for item in filter(None, (part.strip() for part in value.split(","))):
        match = re.fullmatch(r"(\S+) \(= (\S+)\)", item)
        found.append(match.groups() if match else (item, None))
    return found


def upstream_version(version):
    """Debian's version without its epoch and its Debian revision."""
    return re.sub(r"-[^-]*$", "", re.sub(r"^[0-9]+:", "", version))


class Carrier:
    """One installed Debian package that a linked file came from."""

    FIELDS = ("Package", "Architecture", "Version", "source:Package", "source:Version",
              "Built-Using")

    def __init__(self, name):
        fields = subprocess.run(
            ["dpkg-query", "--show", "--showformat=" + "\t".join(f"${{{f}}}" for f in self.FIELDS),
             name], capture_output=True, text=True, check=True).stdout.split("\t")
        (self.name, self.architecture, self.version, self.source, self.source_version,
         self.built_using) = fields
        self.files = []
        self.copyright = f"/usr/share/doc/{self.name}/copyright"

    def work(self):
        """(source, version) of the work this package holds."""
        for source, version in relations(self.built_using):
            rest = self.version[len(version):] if version else ""
            if version and self.version.startswith(version) and not rest[:1].isdigit():
                return source, version
        return self.source, self.source_version

    def __repr__(self):
        return f"{self.name} {self.version} ({self.source} {self.source_version})"


def carriers(paths):
    """{package name: Carrier} for the packages that installed `paths`
    (dpkg -S), each with the paths it holds."""
    run = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    owner = {}
    for line in run.stdout.splitlines():
        if line.startswith("diversion "):
            continue
        name, path = line.split(": ", 1)
        if "," in name:
            raise SystemExit(f"bundled.py: several packages hold {path}: {name}")
        owner[path] = name
    missing = set(paths) - set(owner)
    if missing:
        raise SystemExit(f"bundled.py: no Debian package holds {', '.join(sorted(missing))} "
                         f"(dpkg -S: {run.stderr.strip()})")
    found = {name: Carrier(name) for name in sorted(set(owner.values()))}
    for path in sorted(owner):
        found[owner[path]].files.append(path)
    return found


def work_license(source):
    """(what the work is, its SPDX expression), from WORKS."""
    for pattern, description, expression in WORKS:
        if re.fullmatch(pattern, source):
            return description, expression
    raise SystemExit(f"bundled.py: the program carries the Debian source package {source}, "
                     "whose license WORKS does not name: add it, from its copyright file")


def license_ids(expression):
    """The licenses and exceptions of an SPDX expression, in order."""
    return [word for word in re.split(r"\s+|[()]", expression)
            if word and word not in ("AND", "OR", "WITH")]


def facts(map_file):
    """What the program carries: its works, each with the packages that
    carried it and the files the link took from them."""
    archives, objects = linked_files(map_file)
    if not archives:
        raise SystemExit(f"bundled.py: {map_file} names no archive the link took members from")
    works = {}
    for carrier in carriers(archives | objects).values():
        source, version = carrier.work()
        description, expression = work_license(source)
        work = works.setdefault(source, {
            "name": source, "version": version, "upstream": upstream_version(version),
            "description": description, "license": expression,
            "source_with_program": any(LICENSES[i].get("source_with_program")
                                       for i in license_ids(expression)),
            "carriers": []})
        if work["version"] != version:
            raise SystemExit(f"bundled.py: {source} is linked at two versions, "
                             f"{work['version']} and {version}")
        work["carriers"].append({
            "package": carrier.name, "architecture": carrier.architecture,
            "version": carrier.version, "source": carrier.source,
            "source_version": carrier.source_version, "copyright": carrier.copyright,
            "files": carrier.files,
            "archives": sorted(f for f in carrier.files if f in archives)})
    distribution = os_release()
    return {"distribution": distribution[0], "distribution_release": distribution[1],
            "works": [works[name] for name in sorted(works)]}


def os_release():
    """(ID, release) from /etc/os-release, as package URLs name them."""
    values = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value.strip('"')
    return values["ID"], values.get("VERSION_ID") or values.get("VERSION_CODENAME")


# ---------------------------------------------------------------------------
# What the downloads say of it

def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sources(works, kept_only=False):
    """The .deb's Built-Using (kept_only) or Static-Built-Using: each work's
    source and each carrier's, where that is another (a cross toolchain's)."""
    named = set()
    for work in works:
        if kept_only and not work["source_with_program"]:
            continue
        named.add((work["name"], work["version"]))
        named.update((c["source"], c["source_version"]) for c in work["carriers"])
    return ", ".join(f"{name} (= {version})" for name, version in sorted(named))


def rpm_license(works, own):
    """The SPDX expression of everything in the package."""
    parts = [own]
    for work in works:
        expression = work["license"]
        if " " in expression and " WITH " not in expression:
            expression = f"({expression})"
        if expression not in parts:
            parts.append(expression)
    return " AND ".join(parts)


def field(facts_data, name, own):
    works = facts_data["works"]
    if name == "built-using":
        return sources(works, kept_only=True)
    if name == "static-built-using":
        return sources(works)
    if name == "rpm-license":
        return rpm_license(works, own)
    if name == "rpm-provides":
        return ", ".join(f"bundled({w['name']}) = {w['upstream']}" for w in works)
    raise SystemExit(f"bundled.py: no field called {name}")


def dep5_license(expression):
    """An SPDX expression in a Debian copyright file's words."""
    words = []
    for word in expression.split():
        if word in ("AND", "OR"):
            words.append(word.lower())
        elif word == "WITH":
            words.append("with")
        else:
            words.append(LICENSES[word]["dep5"])
    if "with" in words:
        words.append("exception")
    return " ".join(words)


def first_copyright(text):
    """The first copyright statement a copyright file makes (its first
    Copyright field, or its first "Copyright (C)" paragraph), on one line."""
    match = re.search(r"^Copyright:\s*(.+(?:\n .+)*)", text, re.M) or \
        re.search(r"Copyright \([Cc]\) (.+(?:\n.+)*)", text)
    if not match:
        raise SystemExit("bundled.py: a copyright file names no copyright holder")
    return " ".join(match.group(1).split())


def dep5_text(text):
    """Free text as a DEP-5 field's continuation lines."""
    return "\n".join(" " + line if line.strip() else " ." for line in text.strip().splitlines())


def gcc_exception(copyright_text):
    """The GCC Runtime Library Exception's text, as GCC's copyright file
    quotes it: from its title to the end of its last section."""
    match = re.search(r"^GCC RUNTIME LIBRARY EXCEPTION$.*?^2\. No Weakening of GCC Copyleft\.\n\n"
                      r"(?:[^\n]+\n)+", copyright_text, re.M | re.S)
    if not match:
        raise SystemExit("bundled.py: GCC's copyright file quotes no GCC Runtime Library Exception")
    return match.group(0)


def copyright_file(facts_data, head):
    """The Debian copyright file: the project's own (head), then a Files
    paragraph for each work, named by the files the link took, and a License
    paragraph for each license they name."""
    out = [read(head).rstrip("\n")]
    used = {}
    for work in facts_data["works"]:
        name = dep5_license(work["license"])
        files = [path.lstrip("/") for c in work["carriers"] for path in c["files"]]
        carriers_text = "; ".join(
            f"{c['package']} {c['version']} ({c['architecture']}, source {c['source']} "
            f"{c['source_version']})" for c in work["carriers"])
        holders = sorted({first_copyright(read(c["copyright"])) for c in work["carriers"]})
        comment = (f"{work['name']} {work['version']}, {work['description']}, linked into "
                   f"usr/bin/greeting from the Debian package(s) {carriers_text}. Its "
                   "notices in full: /usr/share/doc/greeting/THIRD-PARTY-NOTICES.")
        out.append(f"Files: {' '.join(files)}\n"
                   f"Copyright: {holders[0]}\n"
                   + "".join(f"           {h}\n" for h in holders[1:])
                   + f"License: {name}\n"
                   + "Comment: " + "\n ".join(textwrap.wrap(comment, 70)))
        used.setdefault(name, work)
    for name, work in used.items():
        ids = license_ids(work["license"])
        body = [f"{work['license']} (SPDX)."]
        for license_id in ids:
            text = LICENSES[license_id].get("text")
            if text:
                body.append(textwrap.fill(f"On Debian systems, the complete text of {license_id} "
                                          f"can be found in `{text}'.", 72))
        if "GCC-exception-3.1" in ids:
            body.append(gcc_exception(read(work["carriers"][0]["copyright"])))
        if "ZPL-2.1" in ids:
            body.append(dep5_license_text(read(work["carriers"][0]["copyright"]), "ZPL-2.1"))
        out.append(f"License: {name}\n" + dep5_text("\n\n".join(body)))
    return "\n\n".join(out) + "\n"


def dep5_license_text(copyright_text, name):
    """The text a machine-readable copyright file gives a license under its
    name (its first License paragraph or field of that name)."""
    match = re.search(rf"^License: {re.escape(name)}\n((?: .*\n?)+)", copyright_text, re.M)
    if not match:
        raise SystemExit(f"bundled.py: the copyright file gives no text for {name}")
    return "\n".join("" if line == " ." else line[1:] for line in match.group(1).splitlines())


def notices(facts_data, args):
    """The notices every download carries beside LICENSE."""
    works = facts_data["works"]
    rule = "=" * 72
    out = [f"greeting {args.version}: notices of the works the program carries\n{rule}\n",
           "The program is one file, linked statically. Besides greeting's own code\n"
           "(MIT: see LICENSE) it carries parts of these works, linked in from the\n"
           "Debian packages named, which were built from the source packages named:\n"]
    for work in works:
        out.append(f"  {work['name']} {work['version']}: {work['description']}\n"
                   f"    license: {work['license']}\n"
                   + "".join(f"    {', '.join(os.path.basename(f) for f in c['archives'])}: "
                             f"from {c['package']} {c['version']} ({c['architecture']}), "
                             f"source package {c['source']} {c['source_version']}\n"
                             for c in work["carriers"]))
    kept = [w for w in works if w["source_with_program"]]
    if kept:
        with open(args.template, encoding="utf-8") as f:
            template = f.read()
        for work in kept:
            text = template
            for key, value in {"WORK": work["name"], "WORK_VERSION": work["version"],
                               "WORK_VERSION_URL": urllib.parse.quote(work["version"], safe=""),
                               "WORK_UPSTREAM": work["upstream"],
                               "WORK_DESCRIPTION": work["description"],
                               "PRESET": args.preset, "VERSION": args.version,
                               "FILES": " ".join(os.path.basename(f) for c in work["carriers"]
                                                 for f in c["files"])}.items():
                text = text.replace(f"@{key}@", value)
            if "@" in re.sub(r"\S+@\S+\.\S+", "", text):
                raise SystemExit(f"bundled.py: {args.template} has a placeholder left")
            out.append(text.rstrip("\n") + "\n")
    # Each carrier's copyright file, once where several carry the same.
    quoted = []
    for work in works:
        for carrier in work["carriers"]:
            text = read(carrier["copyright"])
            if text not in quoted:
                quoted.append(text)
                out.append(f"{rule}\n{work['name']}: {carrier['copyright']}, from "
                           f"{carrier['package']} {carrier['version']}\n{rule}\n\n"
                           + text.rstrip("\n") + "\n")
    texts = []
    for work in works:
        for license_id in license_ids(work["license"]):
            text = LICENSES[license_id].get("text")
            if text and text not in texts:
                texts.append(text)
                out.append(f"{rule}\n{license_id}: the complete text ({text})\n{rule}\n\n"
                           + read(text).rstrip("\n") + "\n")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("facts")
    command.add_argument("--map", required=True)
    command.add_argument("--output", required=True)
    command = commands.add_parser("notices")
    for option in ("facts", "template", "preset", "version", "output"):
        command.add_argument(f"--{option}", required=True)
    command = commands.add_parser("copyright")
    for option in ("facts", "head", "output"):
        command.add_argument(f"--{option}", required=True)
    command = commands.add_parser("field")
    command.add_argument("--facts", required=True)
    command.add_argument("--license", required=True, help="the program's own license (SPDX)")
    command.add_argument("name")
    args = parser.parse_args()

    if args.command == "facts":
        # A program linked against files no package holds (a C library
        # changed and relinked, as the notices explain) builds and runs, but
        # what it carries is not known: it is said, and cpack refuses to pack
        # it (packaging/cpack-generator.cmake).
        try:
            found = facts(args.map)
        except SystemExit as error:
            print(f"{error}\nbundled.py: what the program carries is not known: its downloads "
                  "cannot be packed", file=sys.stderr)
            found = {"unknown": str(error)}
        text = json.dumps(found, indent=2) + "\n"
    else:
        with open(args.facts, encoding="utf-8") as f:
            facts_data = json.load(f)
        if "unknown" in facts_data:
            if args.command == "field":
                raise SystemExit(facts_data["unknown"])
            text = f"Not known: {facts_data['unknown']}\n"
        elif args.command == "field":
            print(field(facts_data, args.name, args.license))
            return 0
        elif args.command == "notices":
            text = notices(facts_data, args)
        else:
            text = copyright_file(facts_data, args.head)
    with open(args.output + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(args.output + ".part", args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
