"""The small scene bitmaps: flakes, outlined flakes, petals, confetti, logo and icon.

Every function returns (file image bytes, preview Image). The scene keys black out
of these bitmaps and draws the rest opaque (an alpha test on the key), so shapes
here have hard edges: a half-covered edge pixel takes the shape's colour instead of
a darker blend with black, which would show as a dark fringe.
"""

import math

from gen_common import (Image, Rng, bmp8, bmp24, clamp01, fill, mix, png, rgb, smoothstep,
                        snowflake_segments, stroke, stroke_union)

# The soft round flake, grey levels by row (red = green = blue).
VYREL_L_ROWS = [
    [0x00, 0x00, 0x04, 0x04, 0x05, 0x05, 0x00, 0x00],
    [0x00, 0x09, 0x2C, 0x4A, 0x4D, 0x38, 0x10, 0x00],
    [0x04, 0x2C, 0x6D, 0xAA, 0xAE, 0x83, 0x3D, 0x07],
    [0x0C, 0x52, 0xAA, 0xE5, 0xEA, 0xB7, 0x60, 0x13],
    [0x0D, 0x4D, 0x9D, 0xEA, 0xD8, 0xA9, 0x63, 0x15],
    [0x05, 0x32, 0x76, 0xB7, 0xA9, 0x80, 0x44, 0x09],
    [0x00, 0x10, 0x3D, 0x60, 0x63, 0x44, 0x16, 0x00],
    [0x00, 0x00, 0x07, 0x13, 0x15, 0x09, 0x00, 0x00],
]


def _grey_image(rows):
    img = Image(len(rows[0]), len(rows))
    for y, row in enumerate(rows):
        for x, v in enumerate(row):
            img.set(x, y, (v / 255.0,) * 3)
    return img


def vyrel_l():
    grey_palette = [(i, i, i) for i in range(256)]
    indices = bytes(v for row in VYREL_L_ROWS for v in row)
    return bmp8(8, 8, indices, grey_palette), _grey_image(VYREL_L_ROWS)


def brighttex():
    img = Image(8, 8, (64 / 255.0,) * 3)
    for y in range(8):
        img.set(0, y, (1.0, 1.0, 1.0))
    return bmp24(8, 8, img.rgb_bytes()), img


# --- outlined flakes of the hand-painted mode ---------------------------------------------------

EDGE_WHITE = (0.93, 0.96, 1.0)
EDGE_GREY = (0.27, 0.27, 0.29)


def _edge_palette():
    """Black -> outline grey (64 entries) -> bluish white (192 entries): every colour the
    antialiased disc has lies on this path."""
    pal = []
    for i in range(64):
        c = mix((0, 0, 0), EDGE_GREY, i / 63.0)
        pal.append(tuple(int(v * 255 + 0.5) for v in c))
    for i in range(192):
        c = mix(EDGE_GREY, EDGE_WHITE, (i + 1) / 192.0)
        pal.append(tuple(int(v * 255 + 0.5) for v in c))
    return pal


def _quantise(img, palette):
    out = bytearray(img.w * img.h)
    pal = [(r / 255.0, g / 255.0, b / 255.0) for (r, g, b) in palette]
    cache = {}
    for i in range(img.w * img.h):
        key = (round(img.r[i], 3), round(img.g[i], 3), round(img.b[i], 3))
        if key not in cache:
            cache[key] = min(range(len(pal)), key=lambda k: (pal[k][0] - key[0]) ** 2 +
                             (pal[k][1] - key[1]) ** 2 + (pal[k][2] - key[2]) ** 2)
        out[i] = cache[key]
        img.set(i % img.w, i // img.w, pal[cache[key]])
    return out


def edge_disc(size):
    """A bluish white disc with a rough brush outline; the same shape at every size."""
    rng = Rng(0x5ED6E)
    radius_waves = [(k, rng.uniform(0.012, 0.03), rng.uniform(0, 6.283)) for k in (3, 5, 7, 11)]
    width_waves = [(k, rng.uniform(0.15, 0.35), rng.uniform(0, 6.283)) for k in (2, 3, 5)]
    c = size / 2.0
    r0, w0 = 0.455 * size, 0.075 * size

    def colour_at(x, y):
        dx, dy = x - c, y - c
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx)
        outer = r0 * (1 + sum(amp * math.sin(k * a + ph) for k, amp, ph in radius_waves))
        width = w0 * (1 + sum(amp * math.sin(k * a + ph) for k, amp, ph in width_waves))
        if r > outer:
            return (0.0, 0.0, 0.0)
        if r > outer - width:
            return EDGE_GREY
        return EDGE_WHITE

    img = Image(size, size)
    ss = 4
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    col = colour_at(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss)
                    acc[0] += col[0]
                    acc[1] += col[1]
                    acc[2] += col[2]
            img.set(x, y, tuple(v / (ss * ss) for v in acc))
    palette = _edge_palette()
    indices = _quantise(img, palette)
    return bmp8(size, size, indices, palette), img


# --- petals -------------------------------------------------------------------------------------

PETAL_BODY = rgb("#fdf0f3")
PETAL_RIM = rgb("#f9dbe4")
PETAL_BASE = rgb("#f2b3c8")
PETAL_VEIN = rgb("#f5cdda")
GLOW = rgb("#ffb8d2")


def _petal_field(size, start, end, width):
    """Signed distance-like field of the petal (negative inside), in pixels, and the
    position along it, for pixel centre (x, y).

    The built-in petal leaves a tenth of the square free at the left and the bottom;
    inside the rest it lies on the diagonal from the lower left (its narrow base) to
    the upper right (its notched tip)."""
    side = 0.9 * size
    diag = side * math.sqrt(2.0)
    length = end - start

    def field(x, y):
        u = (x - 0.1 * size) / side
        v = y / side
        s = (u + 1.0 - v) * 0.5          # along the diagonal, 0 at the lower left corner
        t = (u - 1.0 + v) * 0.5          # across it
        p = (s - start) / length
        tr = abs(t) / length
        if p <= 0.0:
            return math.hypot(p, tr) * length * diag, p
        if p >= 1.0:
            return math.hypot(p - 1.0, tr) * length * diag, p
        shape = math.sin(math.pi * min(1.0, p ** 1.45))
        w = width * (shape ** (1.0 - 0.5 * p))
        notch = 0.1 * max(0.0, 1.0 - tr / 0.075)
        d_side = (tr - w) * length
        d_tip = (p - (1.0 - notch)) * length * 0.7
        d_base = -p * length
        return max(d_side, d_tip, d_base) * diag, p

    return field


def _petal_colour(p, depth_px, tr_rel):
    """Pale body, pinker towards the base and the rim, faint veins."""
    c = PETAL_BODY
    c = mix(c, PETAL_RIM, smoothstep(6.0, 0.0, depth_px) * 0.8)
    c = mix(c, PETAL_BASE, (1.0 - smoothstep(0.0, 0.35, p)) * 0.85)
    vein = abs(math.sin(tr_rel * 9.0 / max(0.25, p))) < 0.18 and 0.08 < p < 0.8
    if vein:
        c = mix(c, PETAL_VEIN, 0.45 * (1.0 - p))
    return c


def petal(size, glow):
    start, end, width = (0.1, 0.8, 0.33) if glow else (0.03, 0.86, 0.355)
    field = _petal_field(size, start, end, width)
    img = Image(size, size)
    scale = size / 128.0
    ss = 4
    for y in range(size):
        for x in range(size):
            inside = 0
            for sy in range(ss):
                for sx in range(ss):
                    if field(x + (sx + 0.5) / ss, y + (sy + 0.5) / ss)[0] < 0.0:
                        inside += 1
            d, p = field(x + 0.5, y + 0.5)
            u = (x + 0.5 - 0.1 * size) / (0.9 * size)
            v = (y + 0.5) / (0.9 * size)
            tr = (u - 1.0 + v) * 0.5 / (end - start)
            if inside * 2 >= ss * ss:
                c = _petal_colour(p, -d / scale, tr)
                if glow:
                    c = mix(c, (1.0, 1.0, 1.0), smoothstep(4.0 * scale, 0.0, -d) * 0.7)
                img.set(x, y, c)
            elif glow:
                a = 0.62 * math.exp(-max(d, 0.0) / (3.2 * scale))
                # Keep the halo off the edges of the drawn square.
                u_edge = min(u, 1.0 - u, 1.0 - v, v) * 0.9 * size
                a *= smoothstep(0.0, 3.0 * scale, u_edge)
                img.set(x, y, tuple(ch * a for ch in GLOW))
    return bmp24(size, size, img.rgb_bytes()), img


# --- confetti -----------------------------------------------------------------------------------

CONFETTI_PIECES = [
    # centre x, y, length, width, angle (degrees), colour
    (9.0, 8.5, 11.0, 4.6, 22.0, rgb("#ee2a3d")),
    (23.5, 9.0, 10.0, 4.6, -45.0, rgb("#ffd21f")),
    (8.5, 23.5, 10.0, 4.6, 90.0, rgb("#2a73f5")),
    (23.0, 23.5, 11.0, 4.6, 0.0, rgb("#1fcc61")),
]


def confetti():
    """A sheet of four paper strips in four colours: every flake square shows the whole
    sheet, point sampled, so each reads as a little burst of coloured pieces."""
    img = Image(32, 32)
    for (cx, cy, length, wid, ang, col) in CONFETTI_PIECES:
        a = math.radians(ang)
        ca, sa = math.cos(a), math.sin(a)

        def inside(x, y, cx=cx, cy=cy, ca=ca, sa=sa, length=length, wid=wid):
            dx, dy = x - cx, y - cy
            return abs(dx * ca + dy * sa) <= length / 2 and abs(-dx * sa + dy * ca) <= wid / 2

        # Hard edges: a pixel belongs to the strip when half of it does.
        for y in range(max(0, int(cy - length)), min(32, int(cy + length) + 1)):
            for x in range(max(0, int(cx - length)), min(32, int(cx + length) + 1)):
                n = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                if n >= 8:
                    img.set(x, y, col)
    return bmp24(32, 32, img.rgb_bytes()), img


# --- logo ---------------------------------------------------------------------------------------


def _arc(cx, cy, rx, ry, a0, a1, steps=14):
    pts = []
    for i in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def _polyline(pts):
    return [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(len(pts) - 1)]


def wordmark_strokes():
    """The letters of "vyrel2" as polylines in units of the x-height, y up from the
    baseline; returns (list of polylines, total advance)."""
    letters = []
    x = 0.0

    def put(polys, advance):
        nonlocal x
        letters.extend([[(px + x, py) for (px, py) in poly] for poly in polys])
        x += advance

    put([[(0, 1), (0.4, 0), (0.8, 1)]], 1.06)
    put([[(0, 1), (0.42, 0.05)], [(0.84, 1), (0.42, 0.05), (0.22, -0.38), (0.02, -0.48)]], 1.08)
    put([[(0.05, 0), (0.05, 1)], _arc(0.62, 0.28, 0.57, 0.68, 165, 82)], 0.9)
    e = [(0.04, 0.5), (0.9, 0.5)] + _arc(0.47, 0.5, 0.43, 0.5, 0, 310, 24)
    put([e], 1.16)
    put([[(0.1, 1.45), (0.1, 0.22)] + _arc(0.36, 0.22, 0.26, 0.25, 180, 285, 8)], 0.62)
    two = _arc(0.43, 1.03, 0.4, 0.42, 160, -38, 16)
    two += [(0.02, 0.0), (0.88, 0.0)]
    put([two], 0.9)
    return letters, x


def logo():
    w, h = 88, 24
    img = Image(w, h)
    top, bottom = rgb("#10208c"), rgb("#000a5e")
    for y in range(h):
        c = mix(top, bottom, y / (h - 1.0))
        for x in range(w):
            img.set(x, y, c)
    border = rgb("#3c56b8")
    for x in range(w):
        img.set(x, 0, border)
        img.set(x, h - 1, mix(border, bottom, 0.5))
    for y in range(h):
        img.set(0, y, border)
        img.set(w - 1, y, border)
    flake = snowflake_segments(12.5, 12.0, 9.0, rotation=math.pi / 2)
    stroke_union(img, flake, 1.6, rgb("#bfe3ff"))
    stroke_union(img, snowflake_segments(12.5, 12.0, 2.0), 1.2, (1, 1, 1))
    letters, advance = wordmark_strokes()
    unit, base_x, base_y = 8.6, 27.0, 16.5
    segs = []
    for poly in letters:
        pts = [(base_x + px * unit, base_y - py * unit) for (px, py) in poly]
        segs.extend(_polyline(pts))
    stroke_union(img, segs, 1.85, (1.0, 1.0, 1.0))
    return bmp24(w, h, img.rgb_bytes()), img


# --- icon ---------------------------------------------------------------------------------------


def main_icon():
    """A snowflake on a round blue badge, transparent around it (PNG with alpha)."""
    size = 64
    img = Image(size, size, (0.0, 0.0, 0.0), alpha=0.0)
    c = size / 2.0
    light, dark = rgb("#4aa3f0"), rgb("#0f3f93")

    def disc(x, y):
        return (x - c) ** 2 + (y - c) ** 2 <= 30.5 ** 2

    ss = 4
    for y in range(size):
        for x in range(size):
            n = sum(disc(x + (i + 0.5) / ss, y + (j + 0.5) / ss) for i in range(ss) for j in range(ss))
            if n:
                t = clamp01(((x - c * 0.6) + (y - c * 0.6)) / (size * 1.2))
                img.blend(x, y, mix(light, dark, t), n / float(ss * ss))
    ring = [(c + 29.7 * math.cos(a / 48.0 * 6.2832), c + 29.7 * math.sin(a / 48.0 * 6.2832))
            for a in range(49)]
    stroke(img, _polyline(ring), 1.4, rgb("#cfe8ff"), opacity=0.55)
    stroke_union(img, snowflake_segments(c, c, 23.0, rotation=math.pi / 2,
                                         branches=((0.4, 0.36), (0.68, 0.26))), 3.4, (1, 1, 1))
    return png(size, size, img.rgba_bytes(), 4), img
