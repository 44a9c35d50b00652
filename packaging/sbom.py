#!/usr/bin/env python3
"""Writes the bill of materials of one download, in CycloneDX 1.5 JSON.

    sbom.py --facts bundled.json --name N --version V --description TEXT
            --license SPDX --supplier NAME --homepage URL --epoch SECONDS
            --program BUILT_PROGRAM --download FILE --output FILE.cdx.json

The download (its name and SHA-256) is the BOM's subject; it holds the
program, whose component nests every work linked into it (bundled.json,
packaging/bundled.py): each as the Debian source package it was built from,
with its version, license and package URL (pkg:deb/debian/glibc@2.36-8?
arch=source, what security trackers follow), and nested in it each Debian
package that carried it into the link, with its own package URL and the
files the link took from it as evidence. The dependencies say the same: the
program needs each work, which needs nothing of its own here.

The same inputs give the same bytes: the time is SOURCE_DATE_EPOCH's
(--epoch), every list is sorted, and the serial number is a name-based
UUID of everything else the BOM says, so that a BOM that says anything
else has another.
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


def quote(text):
    return urllib.parse.quote(text, safe=":")


def purl(facts, name, version, architecture, upstream=None):
    """pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14?arch=amd64&distro=debian-12&upstream=glibc"""
    qualifiers = [("arch", architecture),
                  ("distro", f"{facts['distribution']}-{facts['distribution_release']}")]
    if upstream:
        qualifiers.append(("upstream", upstream))
    return (f"pkg:deb/{quote(facts['distribution'])}/{quote(name)}@{quote(version)}?"
            + "&".join(f"{key}={quote(value)}" for key, value in qualifiers))


def carrier_component(facts, carrier):
    upstream = carrier["source"]
    if carrier["source_version"] != carrier["version"]:
        upstream += "@" + carrier["source_version"]
    return {
        "type": "library",
        "bom-ref": carrier["package"],
        "name": carrier["package"],
        "version": carrier["version"],
        "purl": purl(facts, carrier["package"], carrier["version"], carrier["architecture"],
                     upstream),
        "evidence": {"occurrences": [{"location": path} for path in sorted(carrier["archives"])]},
    }


def bom(args, facts):
    download = os.path.basename(args.download)
    download_hash = sha256(args.download)
    works = sorted(facts["works"], key=lambda work: work["name"])
    nested = [{
        "type": "library",
        "bom-ref": work["name"],
        "name": work["name"],
        "version": work["version"],
        "description": work["description"],
        "licenses": licenses(work["license"]),
        "purl": purl(facts, work["name"], work["version"], "source"),
        "components": [carrier_component(facts, carrier) for carrier in
                       sorted(work["carriers"], key=lambda carrier: carrier["package"])],
    } for work in works]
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
    document = {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": [{
                "type": "application",
                "author": args.supplier,
                "name": "greeting's packaging/sbom.py",
                "version": args.version,
                "externalReferences": [{"type": "website", "url": args.homepage}],
            }]},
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
        # Every work the link took is listed (tests/sbom/ checks it against
        # the linker's map).
        "compositions": [{"aggregate": "complete", "assemblies": [args.name],
                          "dependencies": [args.name]}],
    }
    content = json.dumps(document, sort_keys=True, ensure_ascii=False).encode()
    serial = uuid.uuid5(uuid.NAMESPACE_URL,
                        f"{args.homepage}/{download}#bom-sha256={hashlib.sha256(content).hexdigest()}")
    return {"$schema": document.pop("$schema"), "bomFormat": document.pop("bomFormat"),
            "specVersion": document.pop("specVersion"), "serialNumber": f"urn:uuid:{serial}",
            **document}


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
