#!/usr/bin/python3
"""Holds the manifests that release/manifests.py wrote to the rules of
the published schemas (release/schemas/), and shows each rule at work: the
manifests as written must pass, and each mutant in the table below, one
fault in one manifest, must fail by the rule it breaks (jsonschema's
keyword, at the field's path), and at no other field.

    check_schemas.py RELEASE_DIR

Debian's python3 (python3-yaml, python3-jsonschema): /usr/bin/python3.
"""
import copy
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "lib"))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "release"))
from checks import Checks  # noqa: E402
import manifests  # noqa: E402


def delete(*path):
    def edit(document):
        *parents, last = path
        for key in parents:
            document = document[key]
        del document[last]
    return edit


def put(value, *path):
    def edit(document):
        *parents, last = path
        for key in parents:
            document = document[key]
        document[last] = value(document[last]) if callable(value) else value
    return edit


def msi(document):
    return next(i for i, entry in enumerate(document["Installers"])
                if entry["InstallerType"] == "wix")


def archive(document):
    return next(i for i, entry in enumerate(document["Installers"])
                if entry["InstallerType"] == "zip")


def in_installer(finder, action, *rest):
    def edit(document):
        action("Installers", finder(document), *rest)(document)
    return edit


def in_installer_put(finder, value, *rest):
    def edit(document):
        put(value, "Installers", finder(document), *rest)(document)
    return edit


def http(url):
    return "http://" + url.split("://", 1)[1]


# Each row: its name, the manifest it changes (by ManifestType, or
# "scoop"), the change, and the rule that must fail: jsonschema's keyword
# and the path of the field (a prefix of the error's path; "" for the
# document itself).
MUTANTS = [
    # winget's version file.
    ("version: no DefaultLocale", "version", delete("DefaultLocale"), "required", ""),
    ("version: no PackageIdentifier", "version", delete("PackageIdentifier"), "required", ""),
    ("version: an identifier of one part", "version",
     put(lambda v: v.replace(".", ""), "PackageIdentifier"), "pattern", "/PackageIdentifier"),
    ("version: an identifier with a space", "version",
     put(lambda v: v.replace(".", ". "), "PackageIdentifier"), "pattern", "/PackageIdentifier"),
    ("version: a version with a slash", "version", put(lambda v: v + "/1", "PackageVersion"),
     "pattern", "/PackageVersion"),
    ("version: ManifestType installer", "version", put("installer", "ManifestType"), "const",
     "/ManifestType"),
    ("version: ManifestVersion 1.10.0", "version", put("1.10.0", "ManifestVersion"), "const",
     "/ManifestVersion"),
    ("version: no ManifestVersion", "version", delete("ManifestVersion"), "required", ""),
    # The default locale.
    ("locale: no License", "defaultLocale", delete("License"), "required", ""),
    ("locale: no ShortDescription", "defaultLocale", delete("ShortDescription"), "required", ""),
    ("locale: no Publisher", "defaultLocale", delete("Publisher"), "required", ""),
    ("locale: no PackageName", "defaultLocale", delete("PackageName"), "required", ""),
    ("locale: no PackageLocale", "defaultLocale", delete("PackageLocale"), "required", ""),
    ("locale: an http LicenseUrl", "defaultLocale", put(http, "LicenseUrl"), "pattern",
     "/LicenseUrl"),
    ("locale: an http ReleaseNotesUrl", "defaultLocale", put(http, "ReleaseNotesUrl"), "pattern",
     "/ReleaseNotesUrl"),
    ("locale: ManifestType locale", "defaultLocale", put("locale", "ManifestType"), "const",
     "/ManifestType"),
    ("locale: an identifier with a colon", "defaultLocale",
     put(lambda v: v + ":x", "PackageIdentifier"), "pattern", "/PackageIdentifier"),
    # The installers.
    ("installer: no Installers", "installer", delete("Installers"), "required", ""),
    ("installer: no InstallerSha256", "installer", in_installer(msi, delete, "InstallerSha256"),
     "required", "/Installers/"),
    ("installer: no InstallerUrl", "installer", in_installer(archive, delete, "InstallerUrl"),
     "required", "/Installers/"),
    ("installer: no Architecture", "installer", in_installer(msi, delete, "Architecture"),
     "required", "/Installers/"),
    ("installer: no InstallerType", "installer", in_installer(archive, delete, "InstallerType"),
     "required", "/Installers/"),
    ("installer: an http InstallerUrl", "installer",
     in_installer_put(msi, http, "InstallerUrl"), "pattern", "/Installers/"),
    ("installer: a hash of 63 hex digits", "installer",
     in_installer_put(msi, lambda v: v[:-1], "InstallerSha256"), "pattern", "/Installers/"),
    ("installer: a hash of 65 hex digits", "installer",
     in_installer_put(archive, lambda v: v + "0", "InstallerSha256"), "pattern", "/Installers/"),
    ("installer: a hash with a letter past F", "installer",
     in_installer_put(archive, lambda v: "G" + v[1:], "InstallerSha256"), "pattern",
     "/Installers/"),
    ("installer: InstallerType msiexec", "installer",
     in_installer_put(msi, "msiexec", "InstallerType"), "enum", "/Installers/"),
    ("installer: NestedInstallerType zip", "installer",
     in_installer_put(archive, "zip", "NestedInstallerType"), "enum", "/Installers/"),
    ("installer: Architecture amd64", "installer",
     in_installer_put(archive, "amd64", "Architecture"), "enum", "/Installers/"),
    ("installer: Scope system", "installer", in_installer_put(msi, "system", "Scope"), "enum",
     "/Installers/"),
    ("installer: InstallModes quiet", "installer",
     in_installer_put(msi, ["interactive", "quiet"], "InstallModes"), "enum", "/Installers/"),
    ("installer: UpgradeBehavior replace", "installer",
     in_installer_put(msi, "replace", "UpgradeBehavior"), "enum", "/Installers/"),
    ("installer: a zip without NestedInstallerFiles", "installer",
     in_installer(archive, delete, "NestedInstallerFiles"), "required", "/Installers/"),
    ("installer: a zip without NestedInstallerType", "installer",
     in_installer(archive, delete, "NestedInstallerType"), "required", "/Installers/"),
    ("installer: a command alias of a nested exe installer", "installer",
     in_installer_put(archive, "exe", "NestedInstallerType"), "const", "/Installers/"),
    ("installer: ManifestType version", "installer", put("version", "ManifestType"), "const",
     "/ManifestType"),
    ("installer: ManifestVersion 2", "installer", put("2", "ManifestVersion"), "const",
     "/ManifestVersion"),
    # Scoop.
    ("scoop: no version", "scoop", delete("version"), "required", ""),
    ("scoop: no homepage", "scoop", delete("homepage"), "required", ""),
    ("scoop: no license", "scoop", delete("license"), "required", ""),
    ("scoop: no 64bit url", "scoop", delete("architecture", "64bit", "url"), "required",
     "/architecture/64bit"),
    ("scoop: no 32bit hash", "scoop", delete("architecture", "32bit", "hash"), "required",
     "/architecture/32bit"),
    ("scoop: no 32bit download", "scoop", delete("architecture", "32bit"), "required",
     "/architecture"),
    ("scoop: a hash of 63 hex digits", "scoop",
     put(lambda v: v[:-1], "architecture", "64bit", "hash"), "pattern", "/architecture/64bit/hash"),
    ("scoop: a SHA-1's length without its name", "scoop",
     put(lambda v: v[:40], "architecture", "32bit", "hash"), "pattern", "/architecture/32bit/hash"),
    ("scoop: sha512: with a SHA-256", "scoop",
     put(lambda v: "sha512:" + v, "architecture", "64bit", "hash"), "pattern",
     "/architecture/64bit/hash"),
    ("scoop: an http url", "scoop", put(http, "architecture", "32bit", "url"), "pattern",
     "/architecture/32bit/url"),
    ("scoop: an autoupdate url without $version", "scoop",
     put(lambda v: v.replace("$version", "1"), "autoupdate", "architecture", "64bit", "url"),
     "pattern", "/autoupdate/architecture/64bit/url"),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    checks = Checks()
    pairs = manifests.schema_pairs(out)
    kinds = {}
    for name, document, schema in pairs:
        errors = manifests.validation_errors(document, schema)
        checks.expect(f"{name} as written follows {schema}", not errors, "; ".join(errors))
        kind = "scoop" if name == "greeting.json" else document.get("ManifestType")
        kinds[kind] = (name, document, schema)
    checks.expect("there are the four manifests (scoop, version, defaultLocale, installer)",
                  sorted(kinds) == ["defaultLocale", "installer", "scoop", "version"],
                  ", ".join(sorted(map(str, kinds))))
    for mutant, kind, edit, keyword, path in MUTANTS:
        if kind not in kinds:
            checks.expect(f"mutant '{mutant}': there is a {kind} manifest", False)
            continue
        name, document, schema = kinds[kind]
        changed = copy.deepcopy(document)
        edit(changed)
        errors = manifests.validation_errors(changed, schema)
        # The rule meant fails, at that field, and nothing fails elsewhere.
        meant = [e for e in errors if e.endswith(f"[{keyword}]") and e.startswith(path)]
        checks.expect(f"mutant '{mutant}' of {name} fails by {keyword} at {path or '/'}",
                      meant and all(e.startswith(path) for e in errors),
                      "; ".join(errors) or "it passed")
        if meant:
            print(f"    {meant[0]}")
    return checks.finish(f"the manifests in {out}, against the published schemas' rules")


if __name__ == "__main__":
    sys.exit(main())
