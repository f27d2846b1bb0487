#!/usr/bin/env python3
"""Reads pixels of screenshots and of the map pictures for the window tests.

    pixels.py check SHOT.ppm RULE...
        Checks pixels of a screenshot (a binary PPM, 8 or 16 bits a sample).
        Each RULE is one of
            X,Y=R,G,B        the pixel at screen point (X, Y) has that colour
            X,Y!=R,G,B       it has any other colour
            X,Y=@X2,Y2       it has the colour of the pixel at (X2, Y2)
            X,Y!=@X2,Y2      it has another colour than that pixel
            X,Y=map:PX,PY:X2,Y2:MAP.bmp
                             it shows the map picture's pixel (PX, PY), or,
                             where that pixel has the picture's see-through
                             colour, the colour of the screen pixel (X2, Y2)
            some:X,Y,W,H!=R,G,B
                             at least one pixel of the W x H area whose
                             top-left corner is (X, Y) has another colour
            some:X,Y,W,H=R1..R2,G1..G2,B1..B2
                             at least one pixel of that area has a colour
                             within these ranges
        Prints one line per rule that does not hold and exits 1 if any fails.

    pixels.py at SHOT.ppm X Y
        Prints the colour of one screenshot pixel as R,G,B.

    pixels.py bmp MAP.bmp X Y
        Prints the colour of the picture pixel (X, Y), counted from the
        picture's top-left corner, of an uncompressed Windows bitmap with a
        palette (1, 4 or 8 bits a pixel) or of 24 or 32 bits a pixel.

    pixels.py key MAP.bmp
        Prints the colour of the bitmap's bottom-left pixel, which the
        program draws see-through.

    pixels.py ink SHOT.ppm X,Y,W,H R,G,B
        Prints the ink of text drawn on the face colour R,G,B in the W x H
        area whose top-left corner is (X, Y) of a screenshot, that is, the
        area's pixel of the highest contrast ratio against the face (WCAG
        2's measure, 1 to 21), and that ratio: "R,G,B RATIO".

    pixels.py contrast R,G,B R,G,B
        Prints the contrast ratio of two colours.

    pixels.py icon PICTURE.ppm < XPROP-OUTPUT
        Checks that the first icon of a window's _NET_WM_ICON, as
        "xprop -notype 32c _NET_WM_ICON" prints it, is opaque and has the
        size and the pixels of the picture. Prints the first difference and
        exits 1 if there is one.
"""

import struct
import sys


class Picture:
    """An RGB picture: width, height and a function from (x, y) to (r, g, b)."""

    def __init__(self, width, height, pixel):
        self.width = width
        self.height = height
        self._pixel = pixel

    def at(self, x, y):
        """Returns the (r, g, b) colour at (x, y), or None outside the picture."""
        if 0 <= x < self.width and 0 <= y < self.height:
            return self._pixel(x, y)
        return None


def _ppm_tokens(data, count):
    """Returns the first count header tokens of a PPM and the offset after them."""
    tokens = []
    pos = 0
    while len(tokens) < count:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(data[start:pos])
    return tokens, pos + 1  # one blank ends the header


def read_ppm(path):
    """Returns the screenshot in a binary PPM file as a Picture."""
    with open(path, "rb") as f:
        data = f.read()
    (magic, width, height, maxval), offset = _ppm_tokens(data, 4)
    if magic != b"P6":
        raise ValueError(f"{path}: not a binary PPM")
    width, height, maxval = int(width), int(height), int(maxval)
    size = 2 if maxval > 255 else 1

    def pixel(x, y):
        base = offset + (y * width + x) * 3 * size
        if size == 1:
            return tuple(data[base:base + 3])
        values = struct.unpack_from(">3H", data, base)
        return tuple(round(v * 255 / maxval) for v in values)

    return Picture(width, height, pixel)


def read_bmp(path):
    """Returns an uncompressed Windows bitmap file as a Picture."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if compression not in (0, 3) or bits not in (1, 4, 8, 24, 32):
        raise ValueError(f"{path}: {bits} bits a pixel, compression {compression}: not read here")
    colours = struct.unpack_from("<I", data, 14 + 32)[0] or (1 << bits if bits <= 8 else 0)
    table = 14 + header_size
    palette = [tuple(data[table + 4 * i + 2 - c] for c in range(3)) for i in range(colours)]
    stride = (width * bits + 31) // 32 * 4
    bottom_up = height > 0
    height = abs(height)

    def pixel(x, y):
        row = offset + (height - 1 - y if bottom_up else y) * stride
        if bits >= 24:
            base = row + x * bits // 8
            return (data[base + 2], data[base + 1], data[base])
        bit = x * bits
        index = (data[row + bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
        return palette[index]

    return Picture(width, height, pixel)


def _point(text):
    """Returns the (x, y) of a text 'X,Y'."""
    x, y = text.split(",")
    return int(x), int(y)


def _colour_text(colour):
    """Returns a colour as the text R,G,B."""
    return "outside" if colour is None else ",".join(str(c) for c in colour)


def _see_through(bitmap):
    """Returns the see-through colour of a map: that of its bottom-left pixel."""
    return bitmap.at(0, bitmap.height - 1)


def _within(colour, ranges):
    """True when each channel of colour lies within its (low, high) range."""
    return colour is not None and all(lo <= c <= hi for c, (lo, hi) in zip(colour, ranges))


def _luminance(colour):
    """Returns the relative luminance of an sRGB colour, 0 to 1 (WCAG 2)."""
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """Returns the contrast ratio of two colours, 1 (the same) to 21 (black and white)."""
    la, lb = _luminance(a), _luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def ink(picture, area, face):
    """Returns the pixel of the area (x, y, w, h) that stands out most from
    the face colour, and its contrast ratio against the face."""
    x, y, w, h = area
    colours = {picture.at(i, j) for i in range(x, x + w) for j in range(y, y + h)} - {None}
    if not colours:
        raise ValueError(f"the area {w}x{h} at {x},{y} lies outside the screenshot")
    best = max(colours, key=lambda colour: contrast(colour, face))
    return best, contrast(best, face)


def check_icon(xprop_text, picture):
    """Returns the first difference between the first icon of an xprop
    listing of _NET_WM_ICON and the picture, or None."""
    if "=" not in xprop_text:
        return "the window has no _NET_WM_ICON"
    values = [int(v) & 0xFFFFFFFF for v in xprop_text.split("=", 1)[1].replace(",", " ").split()]
    if len(values) < 2:
        return "_NET_WM_ICON is empty"
    width, height = values[0], values[1]
    if (width, height) != (picture.width, picture.height):
        return f"the icon is {width} x {height}, the picture {picture.width} x {picture.height}"
    pixels = values[2:2 + width * height]
    if len(pixels) != width * height:
        return "_NET_WM_ICON is cut short"
    for y in range(height):
        for x in range(width):
            argb = pixels[y * width + x]
            colour = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
            if argb >> 24 != 255 or colour != picture.at(x, y):
                return (f"icon pixel {x},{y} is {_colour_text(colour)} with alpha {argb >> 24}, "
                        f"the picture's is {_colour_text(picture.at(x, y))}")
    return None


def check(picture, rules):
    """Returns the texts of the rules that do not hold in the picture."""
    failures = []
    bitmaps = {}
    for rule in rules:
        if rule.startswith("some:") and "!=" not in rule:
            where, wanted = rule[5:].split("=", 1)
            x, y, w, h = (int(v) for v in where.split(","))
            ranges = [tuple(int(v) for v in part.split("..")) for part in wanted.split(",")]
            if not any(_within(picture.at(i, j), ranges) for i in range(x, x + w) for j in range(y, y + h)):
                failures.append(f"no pixel of the area {w}x{h} at {x},{y} lies within {wanted}")
            continue
        if rule.startswith("some:"):
            where, wanted = rule[5:].split("!=", 1)
            x, y, w, h = (int(v) for v in where.split(","))
            colour = tuple(int(c) for c in wanted.split(","))
            if all(picture.at(i, j) == colour for i in range(x, x + w) for j in range(y, y + h)):
                failures.append(f"area {w}x{h} at {x},{y} is all {_colour_text(colour)}")
            continue
        negated = "!=" in rule
        where, wanted = rule.split("!=" if negated else "=", 1)
        x, y = _point(where)
        actual = picture.at(x, y)
        if wanted.startswith("map:"):
            where_in_map, face, path = wanted[4:].split(":", 2)
            if path not in bitmaps:
                bitmaps[path] = read_bmp(path)
            bitmap = bitmaps[path]
            expected = bitmap.at(*_point(where_in_map))
            described = f"the map's {where_in_map} ({_colour_text(expected)})"
            if expected == _see_through(bitmap):
                expected = picture.at(*_point(face))
                described = f"the face colour of {face} ({_colour_text(expected)}) at the see-through {where_in_map}"
        elif wanted.startswith("@"):
            expected = picture.at(*_point(wanted[1:]))
            described = f"the colour of {wanted[1:]} ({_colour_text(expected)})"
        else:
            expected = tuple(int(c) for c in wanted.split(","))
            described = _colour_text(expected)
        if actual is None or (actual == expected) == negated:
            relation = "as it should not be:" if negated else "not"
            failures.append(f"pixel {x},{y} is {_colour_text(actual)}, {relation} {described}")
    return failures


def main(argv):
    if len(argv) >= 3 and argv[1] == "check":
        failures = check(read_ppm(argv[2]), argv[3:])
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    if len(argv) == 5 and argv[1] in ("at", "bmp"):
        picture = (read_ppm if argv[1] == "at" else read_bmp)(argv[2])
        print(_colour_text(picture.at(int(argv[3]), int(argv[4]))))
        return 0
    if len(argv) == 3 and argv[1] == "icon":
        difference = check_icon(sys.stdin.read(), read_ppm(argv[2]))
        if difference:
            print(difference)
            return 1
        return 0
    if len(argv) == 5 and argv[1] == "ink":
        colour, ratio = ink(read_ppm(argv[2]), tuple(int(v) for v in argv[3].split(",")),
                            tuple(int(c) for c in argv[4].split(",")))
        print(f"{_colour_text(colour)} {ratio:.2f}")
        return 0
    if len(argv) == 4 and argv[1] == "contrast":
        print(f"{contrast(*(tuple(int(c) for c in arg.split(',')) for arg in argv[2:])):.2f}")
        return 0
    if len(argv) == 3 and argv[1] == "key":
        print(_colour_text(_see_through(read_bmp(argv[2]))))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
