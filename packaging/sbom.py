#!/usr/bin/env python3
"""Writes the bill of materials of one download, in CycloneDX 1.5 JSON.

    sbom.py --facts bundled.json --name N --version V --description TEXT
            --license SPDX --supplier NAME --homepage URL --epoch SECONDS
            --program BUILT_PROGRAM --download FILE --output FILE.cdx.json

The download (its name and SHA-256) is the BOM's subject; it holds the
program, whose component nests every library linked into it, each with its
version, license and package URL: the Debian package that installed the
files the link took (purl type deb, the source package as its upstream
qualifier), with those files as evidence. The dependencies say the same:
the program needs each library, which needs nothing of its own here.
bundled.json holds those facts, found by cmake/Bundled.cmake when the build
was configured; the same facts give the .deb's Built-Using fields and the
RPM's bundled() provides.

The same inputs give the same bytes: the time is SOURCE_DATE_EPOCH's
(--epoch), the serial number a name-based UUID of the download's name and
bytes, and every list is sorted.
"""
import argparse
import datetime
import hashlib
import json
import os
import urllib.parse
import uuid


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def licenses(expression):
    """A single SPDX license as its id, anything else as an expression."""
    if " " in expression:
        return [{"expression": expression}]
    return [{"license": {"id": expression}}]


def purl(facts, library):
    """pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14?arch=amd64&distro=debian-12&upstream=glibc"""
    def quote(text):
        return urllib.parse.quote(text, safe=":")
    upstream = library["source"]
    if library["source_version"] != library["version"]:
        upstream += "@" + library["source_version"]
    qualifiers = [("arch", library["architecture"]),
                  ("distro", f"{facts['distribution']}-{facts['distribution_release']}"),
                  ("upstream", upstream)]
    return (f"pkg:deb/{quote(facts['distribution'])}/{quote(library['binary'])}"
            f"@{quote(library['version'])}?"
            + "&".join(f"{key}={quote(value)}" for key, value in qualifiers))


def bom(args, facts):
    download = os.path.basename(args.download)
    download_hash = sha256(args.download)
    libraries = sorted(facts["libraries"], key=lambda library: library["name"])
    nested = [{
        "type": "library",
        "bom-ref": library["name"],
        "name": library["name"],
        "version": library["version"],
        "licenses": licenses(library["license"]),
        "purl": purl(facts, library),
        "evidence": {"occurrences": [{"location": path} for path in sorted(library["files"])]},
    } for library in libraries]
    program = {
        "type": "application",
        "bom-ref": args.name,
        "supplier": {"name": args.supplier},
        "name": args.name,
        "version": args.version,
        "description": args.description,
        "licenses": licenses(args.license),
        "hashes": [{"alg": "SHA-256", "content": sha256(args.program)}],
        "externalReferences": [{"type": "website", "url": args.homepage}],
        "components": nested,
    }
    timestamp = datetime.datetime.fromtimestamp(int(args.epoch), datetime.timezone.utc)
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"{args.homepage}/{download}#sha256={download_hash}")
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "component": {
                "type": "file",
                "bom-ref": download,
                "name": download,
                "version": args.version,
                "hashes": [{"alg": "SHA-256", "content": download_hash}],
            },
        },
        "components": [program],
        "dependencies": [{"ref": download, "dependsOn": [args.name]},
                         {"ref": args.name, "dependsOn": [c["bom-ref"] for c in nested]}]
                        + [{"ref": c["bom-ref"], "dependsOn": []} for c in nested],
        # Every library the link took is listed (tests/sbom/ checks it
        # against the linker's map).
        "compositions": [{"aggregate": "complete", "assemblies": [args.name],
                          "dependencies": [args.name]}],
    }


def main():
    parser = argparse.ArgumentParser()
    for option in ("facts", "name", "version", "description", "license", "supplier", "homepage",
                   "epoch", "program", "download", "output"):
        parser.add_argument(f"--{option}", required=True)
    args = parser.parse_args()
    with open(args.facts, encoding="utf-8") as f:
        facts = json.load(f)
    text = json.dumps(bom(args, facts), indent=2, ensure_ascii=False) + "\n"
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
