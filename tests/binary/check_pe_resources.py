#!/usr/bin/env python3
"""Checks the resources of a Windows executable: version information equal to
the project's, an application manifest that runs the program as invoked on
Windows 7 to 11, an icon group with every size, and no time stamp anywhere.

    check_pe_resources.py EXE VERSION DESCRIPTION
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "lib"))
from checks import Checks  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
checks = Checks()
expect = checks.expect


def resources(pe):
    """{type id: {name id: bytes of its first language}} and every directory's time stamp."""
    found, stamps = {}, []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found, stamps
    root = pe.DIRECTORY_ENTRY_RESOURCE
    stamps.append(root.struct.TimeDateStamp)
    for kind in root.entries:
        stamps.append(kind.directory.struct.TimeDateStamp)
        for name in kind.directory.entries:
            stamps.append(name.directory.struct.TimeDateStamp)
            data = name.directory.entries[0].data.struct
            found.setdefault(kind.id, {})[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return found, stamps


def check_version(pe, version, description):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    wanted = {
        "FileVersion": version,
        "ProductVersion": version,
        "FileDescription": description,
        "ProductName": "greeting",
        "OriginalFilename": "greeting.exe",
        "CompanyName": "The greeting developers",
    }
    for key, value in wanted.items():
        expect(f"version information: {key} is {value!r}", strings.get(key) == value,
               f"found {strings.get(key)!r}")
    copyright_ = strings.get("LegalCopyright", "")
    expect("version information: LegalCopyright names the developers and the MIT license",
           "The greeting developers" in copyright_ and "MIT" in copyright_, repr(copyright_))
    numbers = [int(n) for n in version.split(".")] + [0]
    fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
    found = None if fixed is None else (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                                        fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    expect(f"version information: the numeric file version is {numbers}",
           found == tuple(numbers[:4]), f"found {found}")


def check_manifest(data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        expect("the manifest is well-formed XML", False, str(error))
        return
    expect("the manifest is well-formed XML", True)
    levels = [e.attrib for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    expect("the manifest asks for asInvoker, without uiAccess",
           levels == [{"level": "asInvoker", "uiAccess": "false"}], f"found {levels}")
    systems = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
    expect(f"the manifest names {', '.join(SUPPORTED_OS.values())}", systems == set(SUPPORTED_OS),
           f"found {sorted(systems)}")
    # Stream behaviour stays as the C runtime makes it: no code page switch.
    changed = [e.tag for e in root.iter() if e.tag.endswith("}activeCodePage")]
    expect("the manifest sets no code page", not changed, f"found {changed}")


def check_icons(found):
    groups = found.get(RT_GROUP_ICON, {})
    expect("an icon group is present", bool(groups))
    if not groups:
        return
    # The first group is the one Explorer and the console window show.
    group = groups[min(groups)]
    _, kind, count = struct.unpack_from("<HHH", group)
    sizes = set()
    for i in range(count):
        width, _, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.add(width or 256)
        expect(f"icon {width or 256} px ({bits} bits) is present", icon_id in found.get(RT_ICON, {}))
    expect("the icon group holds 16, 32, 48 and 256 px", kind == 1 and {16, 32, 48, 256} <= sizes,
           f"found {sorted(sizes)}")


def main():
    exe, version, description = sys.argv[1:4]
    pe = pefile.PE(exe)
    found, stamps = resources(pe)
    expect("the executable has resources", bool(found))
    expect("no resource directory carries a time stamp", stamps and not any(stamps),
           f"stamps {sorted(set(stamps))}")
    check_version(pe, version, description)
    manifests = found.get(RT_MANIFEST, {})
    expect("the application manifest is resource 1", 1 in manifests, f"found {list(manifests)}")
    if 1 in manifests:
        check_manifest(manifests[1])
    check_icons(found)
    return checks.finish(exe)


if __name__ == "__main__":
    sys.exit(main())
