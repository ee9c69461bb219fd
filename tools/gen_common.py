"""Shared pieces of the picture generators: images, BMP and PNG writers, drawing.

Standard library only (struct, zlib, math). Images are kept as floats 0..1 per
channel, top row first; writers quantise them. Everything is deterministic: the
only randomness is the small generator below, seeded by each picture.
"""

import math
import struct
import zlib


class Rng:
    """A 32-bit linear congruential generator, so pictures never depend on Python's."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8

    def uniform(self, lo=0.0, hi=1.0):
        return lo + (hi - lo) * (self.next() / float(1 << 24))


def clamp01(v):
    return 0.0 if v < 0.0 else (1.0 if v > 1.0 else v)


def smoothstep(e0, e1, x):
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return (lerp(c0[0], c1[0], t), lerp(c0[1], c1[1], t), lerp(c0[2], c1[2], t))


def rgb(hexstr):
    """'#rrggbb' -> float colour."""
    v = int(hexstr.lstrip("#"), 16)
    return ((v >> 16 & 255) / 255.0, (v >> 8 & 255) / 255.0, (v & 255) / 255.0)


class Image:
    """An RGB float image with an optional alpha plane (for PNG output)."""

    def __init__(self, w, h, colour=(0.0, 0.0, 0.0), alpha=None):
        self.w, self.h = w, h
        n = w * h
        self.r = [colour[0]] * n
        self.g = [colour[1]] * n
        self.b = [colour[2]] * n
        self.a = None if alpha is None else [alpha] * n

    def get(self, x, y):
        i = y * self.w + x
        return (self.r[i], self.g[i], self.b[i])

    def set(self, x, y, c):
        i = y * self.w + x
        self.r[i], self.g[i], self.b[i] = c

    def blend(self, x, y, c, a):
        """Paints colour c over pixel (x, y) with coverage a (0..1)."""
        if a <= 0.0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        if a > 1.0:
            a = 1.0
        i = y * self.w + x
        self.r[i] += (c[0] - self.r[i]) * a
        self.g[i] += (c[1] - self.g[i]) * a
        self.b[i] += (c[2] - self.b[i]) * a
        if self.a is not None:
            self.a[i] += (1.0 - self.a[i]) * a

    def add(self, x, y, c, a):
        """Adds light: channels saturate at 1."""
        if a <= 0.0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        i = y * self.w + x
        self.r[i] = min(1.0, self.r[i] + c[0] * a)
        self.g[i] = min(1.0, self.g[i] + c[1] * a)
        self.b[i] = min(1.0, self.b[i] + c[2] * a)

    def rgb_bytes(self):
        """Top-down packed 8-bit RGB."""
        out = bytearray(self.w * self.h * 3)
        out[0::3] = bytes(_q(v) for v in self.r)
        out[1::3] = bytes(_q(v) for v in self.g)
        out[2::3] = bytes(_q(v) for v in self.b)
        return out

    def rgba_bytes(self):
        out = bytearray(self.w * self.h * 4)
        out[0::4] = bytes(_q(v) for v in self.r)
        out[1::4] = bytes(_q(v) for v in self.g)
        out[2::4] = bytes(_q(v) for v in self.b)
        alpha = self.a if self.a is not None else [1.0] * (self.w * self.h)
        out[3::4] = bytes(_q(v) for v in alpha)
        return out


def _q(v):
    i = int(v * 255.0 + 0.5)
    return 0 if i < 0 else (255 if i > 255 else i)


class ValueNoise:
    """Smooth 2D value noise on a lattice of the given cell size."""

    def __init__(self, seed, cell):
        rng = Rng(seed)
        self.cell = float(cell)
        self.n = 64
        self.v = [rng.uniform() for _ in range(self.n * self.n)]

    def __call__(self, x, y):
        fx, fy = x / self.cell, y / self.cell
        ix, iy = int(math.floor(fx)), int(math.floor(fy))
        tx, ty = fx - ix, fy - iy
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        n = self.n

        def at(i, j):
            return self.v[(j % n) * n + (i % n)]

        a = lerp(at(ix, iy), at(ix + 1, iy), tx)
        b = lerp(at(ix, iy + 1), at(ix + 1, iy + 1), tx)
        return lerp(a, b, ty)


def fbm(noises, x, y):
    total, weight = 0.0, 0.0
    amp = 1.0
    for nz in noises:
        total += nz(x, y) * amp
        weight += amp
        amp *= 0.5
    return total / weight


# --- file writers -----------------------------------------------------------------------------


def _bmp_headers(w, h, bits, palette_entries, image_size):
    offset = 14 + 40 + 4 * palette_entries
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, image_size, 2835, 2835,
                       palette_entries, 0)
    return file_header + info


def _palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def bmp24(w, h, rgb_top_down):
    """A bottom-up 24-bit BMP file image from packed top-down RGB bytes."""
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(rgb_top_down[y * w * 3:(y + 1) * w * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # RGB -> BGR
        rows.append(bytes(row) + b"\0" * (stride - w * 3))
    data = b"".join(rows)
    return _bmp_headers(w, h, 24, 0, len(data)) + data


def bmp8(w, h, indices_top_down, palette):
    """A bottom-up 8-bit palette BMP; palette is a list of 256 (r, g, b) byte triples."""
    assert len(palette) == 256
    stride = (w + 3) & ~3
    data = b"".join(bytes(indices_top_down[y * w:(y + 1) * w]) + b"\0" * (stride - w)
                    for y in range(h - 1, -1, -1))
    return _bmp_headers(w, h, 8, 256, len(data)) + _palette_bytes(palette) + data


def bmp4(w, h, indices_top_down, palette):
    """A bottom-up 4-bit palette BMP; palette is a list of 16 (r, g, b) byte triples."""
    assert len(palette) == 16
    stride = ((w + 1) // 2 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            v = indices_top_down[y * w + x] & 15
            row[x // 2] |= v << 4 if x % 2 == 0 else v
        rows.append(bytes(row))
    data = b"".join(rows)
    return _bmp_headers(w, h, 4, 16, len(data)) + _palette_bytes(palette) + data


def png(w, h, pixels, channels):
    """A PNG file image (8-bit RGB or RGBA) from packed top-down pixels, Up-filtered rows."""
    stride = w * channels
    raw = bytearray()
    prev = bytes(stride)
    for y in range(h):
        row = pixels[y * stride:(y + 1) * stride]
        # Filter 2 (Up): smooth pictures compress far better than unfiltered.
        raw.append(2)
        raw += bytes((a - b) & 255 for a, b in zip(row, prev))
        prev = row

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def enlarged_png(img, scale, rgba=False):
    """A nearest-neighbour enlargement of img as PNG bytes, for judging small pictures."""
    src = img.rgba_bytes() if rgba else img.rgb_bytes()
    ch = 4 if rgba else 3
    w, h = img.w * scale, img.h * scale
    out = bytearray()
    for y in range(img.h):
        row = bytearray()
        for x in range(img.w):
            row += src[(y * img.w + x) * ch:(y * img.w + x + 1) * ch] * scale
        out += bytes(row) * scale
    return png(w, h, out, ch)


# --- drawing ----------------------------------------------------------------------------------


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    t = 0.0 if ll == 0.0 else clamp01(((px - ax) * dx + (py - ay) * dy) / ll)
    ex, ey = ax + dx * t - px, ay + dy * t - py
    return math.sqrt(ex * ex + ey * ey)


def stroke(img, segments, width, colour, opacity=1.0, additive=False):
    """Draws antialiased round-capped line segments [(ax, ay, bx, by), ...] in pixel units."""
    half = width * 0.5
    for (ax, ay, bx, by) in segments:
        x0 = max(0, int(math.floor(min(ax, bx) - half - 1)))
        x1 = min(img.w - 1, int(math.ceil(max(ax, bx) + half + 1)))
        y0 = max(0, int(math.floor(min(ay, by) - half - 1)))
        y1 = min(img.h - 1, int(math.ceil(max(ay, by) + half + 1)))
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                d = seg_distance(x + 0.5, y + 0.5, ax, ay, bx, by)
                a = clamp01(half - d + 0.5) * opacity
                if a > 0.0:
                    if additive:
                        img.add(x, y, colour, a)
                    else:
                        img.blend(x, y, colour, a)


def stroke_union(img, segments, width, colour, opacity=1.0, box=None):
    """Like stroke, but overlapping segments do not darken/brighten twice (one coverage)."""
    half = width * 0.5
    if box is None:
        xs = [v for s in segments for v in (s[0], s[2])]
        ys = [v for s in segments for v in (s[1], s[3])]
        box = (min(xs) - half - 1, min(ys) - half - 1, max(xs) + half + 1, max(ys) + half + 1)
    x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
    x1, y1 = min(img.w - 1, int(box[2]) + 1), min(img.h - 1, int(box[3]) + 1)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px, py = x + 0.5, y + 0.5
            d = min(seg_distance(px, py, *s) for s in segments)
            a = clamp01(half - d + 0.5) * opacity
            if a > 0.0:
                img.blend(x, y, colour, a)


def fill(img, inside, box, colour, ss=4, opacity=1.0):
    """Fills the region where inside(x, y) holds, antialiased by ss x ss samples per pixel."""
    x0, y0 = max(0, int(box[0])), max(0, int(box[1]))
    x1, y1 = min(img.w - 1, int(box[2])), min(img.h - 1, int(box[3]))
    step = 1.0 / ss
    offs = [(i + 0.5) * step for i in range(ss)]
    total = float(ss * ss)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            n = 0
            for oy in offs:
                for ox in offs:
                    if inside(x + ox, y + oy):
                        n += 1
            if n:
                img.blend(x, y, colour, n / total * opacity)


def rounded_rect(x0, y0, x1, y1, radius):
    """An inside test for a rectangle with rounded corners."""

    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    return inside


def snowflake_segments(cx, cy, radius, rotation=0.0, branches=((0.42, 0.34), (0.68, 0.24))):
    """Six arms with pairs of side branches at 60 degrees: [(ax, ay, bx, by), ...]."""
    segs = []
    for k in range(6):
        a = rotation + k * math.pi / 3.0
        dx, dy = math.cos(a), math.sin(a)
        segs.append((cx, cy, cx + dx * radius, cy + dy * radius))
        for (pos, length) in branches:
            bx, by = cx + dx * radius * pos, cy + dy * radius * pos
            for side in (-1.0, 1.0):
                b = a + side * math.pi / 3.0
                segs.append((bx, by, bx + math.cos(b) * radius * length,
                             by + math.sin(b) * radius * length))
    return segs
