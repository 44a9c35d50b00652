#!/usr/bin/env python3
"""Draws the program's icons from greeting-icon.svg: greeting.ico for Windows
(16, 32, 48 and 256 pixels) and the PNG icons of the Linux desktop entry,
packaging/linux/hicolor/NxN/apps/greeting.png (16 to 256 pixels), laid out as
they are installed into the hicolor icon theme.

    python3 make_icon.py [--preview PREVIEW.png]
    python3 make_icon.py --check    # fails if an icon does not show what the drawing gives

Pure Python, no image library: it reads the few SVG shapes the drawing uses
(rect with rounded corners, circle, ellipse, polygon; solid fills), paints
them in order with 8x8 samples per pixel, and writes the .ico with the small
sizes as 32-bit bitmaps (readable by every Windows) and 256 px as PNG, as
Windows expects. Each size is painted once and serves both platforms. The
output depends on the drawing alone, so running it again gives the same
bytes. The build uses the committed icons; run this after changing the
drawing, and commit them all.
"""
import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 32, 48, 256)
# The desktop's menus, panels and launchers pick the nearest of these.
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_DIR = os.path.join(HERE, os.pardir, "linux", "hicolor")
SAMPLES = 8  # per pixel, along each axis
SVG = "{http://www.w3.org/2000/svg}"


def colour(text):
    if not (text.startswith("#") and len(text) == 7):
        raise ValueError(f"fill must be #rrggbb, not {text!r}")
    return tuple(int(text[i:i + 2], 16) / 255 for i in (1, 3, 5))


def shape(element):
    """(bounding box, inside(x, y), rgb, opacity) for one drawing element."""
    tag = element.tag.replace(SVG, "")
    a = {k: element.get(k) for k in element.keys()}
    num = lambda k, d=None: float(a.get(k, d))  # noqa: E731
    fill = colour(a["fill"])
    opacity = num("fill-opacity", 1)
    if tag == "rect":
        x, y, w, h = num("x", 0), num("y", 0), num("width"), num("height")
        rx = num("rx", a.get("ry", 0))
        ry = num("ry", rx)

        def inside(px, py):
            if not (x <= px <= x + w and y <= py <= y + h):
                return False
            # Outside the corners' quarter ellipses only near a corner.
            cx = min(max(px, x + rx), x + w - rx)
            cy = min(max(py, y + ry), y + h - ry)
            if rx == 0 or ry == 0 or (cx == px or cy == py):
                return True
            return ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 <= 1
        box = (x, y, x + w, y + h)
    elif tag in ("circle", "ellipse"):
        cx, cy = num("cx"), num("cy")
        rx = num("r") if tag == "circle" else num("rx")
        ry = num("r") if tag == "circle" else num("ry")

        def inside(px, py):
            return ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 <= 1
        box = (cx - rx, cy - ry, cx + rx, cy + ry)
    elif tag == "polygon":
        values = [float(v) for v in a["points"].replace(",", " ").split()]
        points = list(zip(values[0::2], values[1::2]))

        def inside(px, py):  # even-odd rule
            result = False
            for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
                if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
                    result = not result
            return result
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        box = (min(xs), min(ys), max(xs), max(ys))
    else:
        raise ValueError(f"the drawing may use rect, circle, ellipse and polygon, not <{tag}>")
    return box, inside, fill, opacity


def read_drawing(path):
    root = ET.parse(path).getroot()
    left, top, width, height = (float(v) for v in root.get("viewBox").split())
    if (left, top) != (0, 0) or width != height:
        raise ValueError("the drawing's viewBox must be a square starting at 0 0")
    shapes = [shape(e) for e in root if e.tag.replace(SVG, "") not in ("title", "desc")]
    return width, shapes


def render(canvas, shapes, size):
    """size x size RGBA pixels (0-255, straight alpha), top row first."""
    step = canvas / size / SAMPLES
    # Premultiplied sums of every sample, per pixel.
    sums = [[0.0] * 4 for _ in range(size * size)]
    for sy in range(size * SAMPLES):
        py = (sy + 0.5) * step
        row = sy // SAMPLES
        for sx in range(size * SAMPLES):
            px = (sx + 0.5) * step
            r = g = b = alpha = 0.0
            for (x0, y0, x1, y1), inside, (fr, fg, fb), opacity in shapes:
                if x0 <= px <= x1 and y0 <= py <= y1 and inside(px, py):
                    # Paint over what lies below (premultiplied "over").
                    r = fr * opacity + r * (1 - opacity)
                    g = fg * opacity + g * (1 - opacity)
                    b = fb * opacity + b * (1 - opacity)
                    alpha = opacity + alpha * (1 - opacity)
            s = sums[row * size + sx // SAMPLES]
            s[0] += r
            s[1] += g
            s[2] += b
            s[3] += alpha
    pixels = []
    n = SAMPLES * SAMPLES
    for r, g, b, alpha in sums:
        if alpha == 0:
            pixels.append((0, 0, 0, 0))
        else:
            pixels.append(tuple(round(v / alpha * 255) for v in (r, g, b)) + (round(alpha / n * 255),))
    return pixels


def png(width, height, pixels):
    """RGBA rows, top first, as a PNG file (no filtering, zlib level 9)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(
        b"\0" + bytes(v for p in pixels[y * width:(y + 1) * width] for v in p)
        for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bitmap(size, pixels):
    """An icon's DIB: header, BGRA rows bottom-up, then the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(
        bytes(v for r, g, b, a in pixels[y * size:(y + 1) * size] for v in (b, g, r, a))
        for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if pixels[y * size + x][3] == 0:  # fully transparent
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + rows + bytes(mask)


def ico(images):
    """images: [(size, bytes)] -> the .ico file."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def unfilter(data, width, height, channels):
    """A PNG's decompressed IDAT as plain rows: undoes each row's filter."""
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = data[at], bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                row[i] = (row[i] + nearest) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown PNG filter {kind}")
        rows.append(bytes(row))
        previous = row
    return b"".join(rows)


def png_pixels(data):
    """A PNG file as what it shows: its header and its rows unfiltered, so
    that two zlib builds that compress the same pixels differently compare
    equal."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise ValueError("not a PNG file")
    at, header, idat = 8, None, b""
    while at < len(data):
        length, chunk_kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if chunk_kind == b"IHDR":
            header = body
        elif chunk_kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = struct.unpack_from(">IIBB", header)
    if depth != 8 or colour != 6:
        raise ValueError("only 8-bit RGBA PNG images are read here")
    return header, unfilter(zlib.decompress(idat), width, height, 4)


def decoded(icon):
    """An .ico file as what it shows: each image's directory entry and its
    pixels, PNG images decoded (png_pixels)."""
    _, kind, count = struct.unpack_from("<HHH", icon, 0)
    images = [kind]
    for n in range(count):
        entry = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * n)
        size, offset = entry[6], entry[7]
        data = icon[offset:offset + size]
        if data.startswith(b"\x89PNG\r\n\x1a\n"):
            data = png_pixels(data)
        images.append((entry[:6], data))
    return images


def png_path(directory, size):
    return os.path.join(directory, f"{size}x{size}", "apps", "greeting.png")


def drawn_pngs(drawing, sizes=PNG_SIZES):
    """{size: PNG file} for the desktop icons the drawing gives."""
    canvas, shapes = read_drawing(drawing)
    return {size: png(size, size, render(canvas, shapes, size)) for size in sizes}


def check_pngs(directory, wanted):
    """Problems found comparing the PNG icons under directory with wanted,
    {size: PNG file}: a size missing or showing something else, or a file
    that is no size's icon (a size since dropped)."""
    problems = []
    expected = {png_path(directory, size) for size in wanted}
    for root, _, files in os.walk(directory):
        for name in files:
            if os.path.join(root, name) not in expected:
                problems.append(f"{os.path.join(root, name)} is not one of the icons")
    for size, data in wanted.items():
        path = png_path(directory, size)
        try:
            with open(path, "rb") as f:
                if png_pixels(f.read()) != png_pixels(data):
                    problems.append(f"{path} does not show what the drawing gives")
        except (OSError, ValueError) as error:
            problems.append(f"{path}: {error}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--drawing", default=os.path.join(HERE, "greeting-icon.svg"))
    parser.add_argument("--output", default=os.path.join(HERE, "greeting.ico"))
    parser.add_argument("--png-dir", default=os.path.normpath(PNG_DIR),
                        help="where the desktop icons go, one NxN/apps/greeting.png per size")
    parser.add_argument("--preview", help="also write every size side by side as a PNG")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail if an icon differs from the drawing")
    args = parser.parse_args()

    canvas, shapes = read_drawing(args.drawing)
    rendered = {size: render(canvas, shapes, size) for size in sorted(set(SIZES + PNG_SIZES))}
    images = [(size, png(size, size, rendered[size]) if size == 256 else bitmap(size, rendered[size]))
              for size in SIZES]
    data = ico(images)
    pngs = {size: png(size, size, rendered[size]) for size in PNG_SIZES}
    if args.check:
        problems = check_pngs(args.png_dir, pngs)
        with open(args.output, "rb") as f:
            if decoded(f.read()) != decoded(data):
                problems.append(f"{args.output} does not show what the drawing gives")
        for problem in problems:
            print(problem)
        if problems:
            print(f"the icons are not what {args.drawing} gives: run make_icon.py")
            return 1
        print(f"{args.output} and the {len(pngs)} PNG icons in {args.png_dir} "
              f"are what {args.drawing} gives")
        return 0
    with open(args.output, "wb") as f:
        f.write(data)
    print(f"wrote {args.output}: {', '.join(f'{s}x{s}' for s in SIZES)}")
    for size, image in pngs.items():
        os.makedirs(os.path.dirname(png_path(args.png_dir, size)), exist_ok=True)
        with open(png_path(args.png_dir, size), "wb") as f:
            f.write(image)
    print(f"wrote {png_path(args.png_dir, 'N')}: {', '.join(f'{s}x{s}' for s in PNG_SIZES)}")

    if args.preview:
        # Each size on a light and a dark strip, to judge edges on both.
        shown = sorted(rendered)
        width = sum(shown) + 8 * (len(shown) + 1)
        height = 2 * (256 + 16)
        sheet = []
        for y in range(height):
            background = (240, 240, 240) if y < height // 2 else (40, 40, 40)
            sheet.append([background] * width)
        x = 8
        for size in shown:
            for half in (0, 1):
                top = 8 + half * (256 + 16)
                for j in range(size):
                    for i in range(size):
                        r, g, b, a = rendered[size][j * size + i]
                        br, bg, bb = sheet[top + j][x + i]
                        sheet[top + j][x + i] = tuple(
                            round((c * a + d * (255 - a)) / 255) for c, d in ((r, br), (g, bg), (b, bb)))
            x += size + 8
        flat = [p + (255,) for row in sheet for p in row]
        with open(args.preview, "wb") as f:
            f.write(png(width, height, flat))
        print(f"wrote {args.preview}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
