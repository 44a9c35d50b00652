#!/usr/bin/env python3
"""Adds fields to the control file of a Debian package, in place.

    deb_fields.py PACKAGE.deb FIELD=VALUE...

CPack writes a fixed set of control fields, without Built-Using or
Static-Built-Using. This rewrites only the package's control member
(control.tar.gz): its control file gets the fields, in the alphabetical
order CPack writes the others in, and every other byte of the package stays
as cpack wrote it (the data member, the md5sums, each member's header but
for its size), so the package is as reproducible as before. A field with an
empty value is left out; a field the package already has is an error.
"""
import gzip
import io
import os
import sys
import tarfile

AR_MAGIC = b"!<arch>\n"
HEADER = 60  # name 16, time 12, owner 6, group 6, mode 8, size 10, magic 2


def members(data):
    """(header, body) of each member of an ar archive."""
    if not data.startswith(AR_MAGIC):
        raise ValueError("not an ar archive")
    offset = len(AR_MAGIC)
    while offset < len(data):
        header = data[offset:offset + HEADER]
        if len(header) != HEADER or header[58:60] != b"`\n":
            raise ValueError(f"a broken member header at byte {offset}")
        size = int(header[48:58].decode("ascii"))
        body = data[offset + HEADER:offset + HEADER + size]
        yield header, body
        offset += HEADER + size + size % 2  # bodies are padded to an even size


def member(header, body):
    """The member's bytes, with its size in the header made body's."""
    size = str(len(body)).encode("ascii").ljust(10)
    return header[:48] + size + header[58:] + body + (b"\n" if len(body) % 2 else b"")


def with_fields(control, fields):
    """The control file's text with the fields added, every field in
    alphabetical order (a field's continuation lines stay with it)."""
    stanzas = []
    for line in control.rstrip("\n").split("\n"):
        if line[:1] in (" ", "\t"):
            stanzas[-1] += "\n" + line
        else:
            stanzas.append(line)
    present = {stanza.split(":", 1)[0] for stanza in stanzas}
    for name, value in fields:
        if name in present:
            raise ValueError(f"the package already has a {name} field")
        stanzas.append(f"{name}: {value}")
    return "\n".join(sorted(stanzas, key=lambda stanza: stanza.split(":", 1)[0])) + "\n"


def rewrite_control(body, fields):
    """control.tar.gz's bytes with the control file's fields added; every
    member keeps its name, mode, owner and time."""
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(body))) as old:
        entries = [(info, old.extractfile(info).read() if info.isfile() else None)
                   for info in old.getmembers()]
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as new:
        found = False
        for info, data in entries:
            if info.name in ("./control", "control"):
                data = with_fields(data.decode("utf-8"), fields).encode("utf-8")
                info.size = len(data)
                found = True
            new.addfile(info, io.BytesIO(data) if data is not None else None)
    if not found:
        raise ValueError("control.tar.gz holds no control file")
    # No name and a fixed time in the gzip header: the same bytes every time.
    return gzip.compress(out.getvalue(), compresslevel=9, mtime=0)


def main():
    if len(sys.argv) < 3 or not all("=" in field for field in sys.argv[2:]):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    package = sys.argv[1]
    fields = [tuple(field.split("=", 1)) for field in sys.argv[2:]]
    fields = [(name, value) for name, value in fields if value]
    with open(package, "rb") as f:
        data = f.read()
    out = [AR_MAGIC]
    rewritten = False
    for header, body in members(data):
        name = header[:16].decode("ascii").strip().rstrip("/")
        if name == "control.tar.gz":
            body = rewrite_control(body, fields)
            rewritten = True
        elif name.startswith("control.tar"):
            raise ValueError(f"{package}: a {name} member, where cpack writes control.tar.gz")
        out.append(member(header, body))
    if not rewritten:
        raise ValueError(f"{package} has no control.tar.gz member")
    with open(package + ".new", "wb") as f:
        f.write(b"".join(out))
    os.chmod(package + ".new", os.stat(package).st_mode & 0o7777)
    os.replace(package + ".new", package)


if __name__ == "__main__":
    main()
