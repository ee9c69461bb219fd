"""The two pictures of the frame decoration: frost on the glass and the window sash.

Both cover the whole view (the texture is stretched over the screen; 1024 x 576 suits
16:9 displays and stays acceptable on others).

- "Frame\\Frame1\\Frame.bmp", frost: drawn so that its bright parts lighten the scene
  below (source alpha, inverse source colour) and black leaves it unchanged. A haze
  of frost creeps in from the edges and corners, with fern-like ice crystals; the
  middle of the glass is black. Kept as an 8-bit palette of one frost ramp.
- "Frame\\Frame1\\Frame2.bmp", sash: drawn opaque with black keyed out. A walnut
  window frame with bevels and mitred corners, and snow settled on the sill. No pixel
  of the frame is black or near black (a 16-bit display would key those out too), and
  its edge towards the glass is hard, since any blend with black would be drawn opaque.
"""

import math

from gen_common import Image, Rng, ValueNoise, bmp8, bmp24, clamp01, fbm, mix, rgb, smoothstep

W, H = 1024, 576
# The glass: inside these edges (the sash covers the rest).
GLASS_L, GLASS_T, GLASS_R, GLASS_B = 26, 24, W - 26, H - 36


# --- frost --------------------------------------------------------------------------------------


def _frost_palette():
    ramp = [(0.0, (0, 0, 0)), (0.35, (0.30, 0.40, 0.55)), (0.7, (0.70, 0.80, 0.92)),
            (1.0, (0.96, 0.98, 1.0))]
    pal = []
    for i in range(256):
        t = i / 255.0
        for k in range(len(ramp) - 1):
            (t0, c0), (t1, c1) = ramp[k], ramp[k + 1]
            if t <= t1:
                c = mix(c0, c1, (t - t0) / (t1 - t0))
                break
        pal.append(tuple(int(v * 255 + 0.5) for v in c))
    return pal


def _edge_distance(x, y):
    return min(x - GLASS_L, GLASS_R - x, y - GLASS_T, GLASS_B - y)


def _corner_distance(x, y):
    cx = GLASS_L if x < W / 2 else GLASS_R
    cy = GLASS_T if y < H / 2 else GLASS_B
    return math.hypot(x - cx, y - cy)


def _grow_fern(rng, x, y, angle, length, width, depth, out):
    """A crystal arm: a main stroke with side needles at 60 degrees, some of which grow
    into arms of their own."""
    steps = max(2, int(length / 6))
    px, py = x, y
    for i in range(1, steps + 1):
        angle += rng.uniform(-0.12, 0.12)
        nx, ny = px + math.cos(angle) * length / steps, py + math.sin(angle) * length / steps
        fade = 1.0 - 0.55 * i / steps
        out.append((px, py, nx, ny, width * fade, 0.45 * fade))
        if i > 1 and depth > 0:
            for side in (-1, 1):
                if rng.uniform() < 0.8:
                    b = angle + side * math.radians(rng.uniform(52, 68))
                    sub = length * (1.0 - i / steps) * rng.uniform(0.25, 0.5)
                    if sub > 4:
                        _grow_fern(rng, nx, ny, b, sub, width * 0.7, depth - 1, out)
        px, py = nx, ny


def _fern_strokes():
    rng = Rng(0xF7057)
    strokes = []
    # Seeds along the four edges, denser near the corners, growing into the glass.
    for edge in range(4):
        span = (GLASS_R - GLASS_L) if edge in (0, 2) else (GLASS_B - GLASS_T)
        count = 16 if edge in (0, 2) else 10
        for k in range(count):
            u = rng.uniform()
            u = u * u if rng.uniform() < 0.5 else 1.0 - u * u   # towards the corners
            pos = u * span
            if edge == 0:
                x, y, a = GLASS_L + pos, GLASS_T, math.pi / 2
            elif edge == 2:
                x, y, a = GLASS_L + pos, GLASS_B, -math.pi / 2
            elif edge == 1:
                x, y, a = GLASS_R, GLASS_T + pos, math.pi
            else:
                x, y, a = GLASS_L, GLASS_T + pos, 0.0
            corner = min(u, 1.0 - u)
            length = rng.uniform(40, 90) * (1.6 - corner * 1.8)
            a += rng.uniform(-0.7, 0.7)
            _grow_fern(rng, x, y, a, length, 1.6, 2, strokes)
    # The corners grow the largest crystals, fanned out.
    for (cx, cy, a0) in ((GLASS_L, GLASS_T, 0.0), (GLASS_R, GLASS_T, math.pi / 2),
                         (GLASS_R, GLASS_B, math.pi), (GLASS_L, GLASS_B, -math.pi / 2)):
        for k in range(6):
            a = a0 + (k + 0.5) / 6 * (math.pi / 2) + rng.uniform(-0.1, 0.1)
            _grow_fern(rng, cx, cy, a, rng.uniform(110, 170), 2.0, 3, strokes)
    return strokes


def frost():
    noises = [ValueNoise(101, 90), ValueNoise(202, 41), ValueNoise(303, 17)]
    grain_a, grain_b = ValueNoise(404, 2.6), ValueNoise(505, 1.3)
    field = [0.0] * (W * H)
    for y in range(H):
        for x in range(W):
            d = _edge_distance(x + 0.5, y + 0.5)
            if d < 0:
                continue
            n = fbm(noises, x, y)
            corner = math.exp(-_corner_distance(x, y) / 140.0)
            reach = 22.0 + 85.0 * corner + 36.0 * (n - 0.5)
            haze = math.exp(-(d / max(6.0, reach)) ** 1.4) * (0.26 + 0.42 * corner) * (0.6 + 0.8 * n)
            # Frost is grainy, finely.
            grain = 0.8 + 0.28 * (grain_a(x, y) - 0.5) + 0.2 * (grain_b(x, y) - 0.5)
            field[y * W + x] = haze * grain
    for (ax, ay, bx, by, width, strength) in _fern_strokes():
        half = width * 0.5
        x0, x1 = int(min(ax, bx) - half - 2), int(max(ax, bx) + half + 2)
        y0, y1 = int(min(ay, by) - half - 2), int(max(ay, by) + half + 2)
        dx, dy = bx - ax, by - ay
        ll = dx * dx + dy * dy or 1.0
        for y in range(max(0, y0), min(H, y1 + 1)):
            for x in range(max(0, x0), min(W, x1 + 1)):
                if _edge_distance(x + 0.5, y + 0.5) < 0:
                    continue
                t = clamp01(((x + 0.5 - ax) * dx + (y + 0.5 - ay) * dy) / ll)
                dist = math.hypot(ax + dx * t - x - 0.5, ay + dy * t - y - 0.5)
                core = clamp01(half - dist + 0.5)
                halo = 0.25 * math.exp(-dist / 1.6)
                i = y * W + x
                field[i] = min(1.0, field[i] + strength * max(core, halo))
    palette = _frost_palette()
    indices = bytearray(W * H)
    img = Image(W, H)
    for i, v in enumerate(field):
        k = int(clamp01(v) * 255 + 0.5)
        # The darkest steps would only add noise: keep the middle of the glass clean black.
        if k < 3:
            k = 0
        indices[i] = k
        c = palette[k]
        img.r[i], img.g[i], img.b[i] = c[0] / 255.0, c[1] / 255.0, c[2] / 255.0
    return bmp8(W, H, indices, palette), img


# --- sash ---------------------------------------------------------------------------------------

WOOD = rgb("#5a3a25")
WOOD_DARK = rgb("#3d2616")
WOOD_LIGHT = rgb("#8a603f")
GLASS_LINE = rgb("#24170e")
SNOW = rgb("#f4f8ff")
SNOW_SHADE = rgb("#aebfdc")


def _snow_height(x):
    """Height of the snow on the sill above the glass's bottom edge, at column x."""
    u = clamp01((x - GLASS_L) / float(GLASS_R - GLASS_L))
    drift = 22.0 * (math.exp(-(u / 0.06) ** 1.3) + math.exp(-((1.0 - u) / 0.06) ** 1.3))
    lumps = (2.2 * math.sin(u * 37.0 + 1.3) + 1.6 * math.sin(u * 83.0 + 0.4) +
             0.9 * math.sin(u * 171.0 + 2.2))
    return 6.5 + drift + lumps


def _grain(noise, x, y, horizontal):
    """Wood grain running along the member."""
    a, b = (x, y) if horizontal else (y, x)
    n = noise(a * 0.08, b * 1.3)
    return 0.5 + 0.5 * math.sin(b * 0.9 + n * 9.0)


def sash():
    img = Image(W, H)
    noise = ValueNoise(77, 6)
    noise2 = ValueNoise(78, 30)
    for y in range(H):
        for x in range(W):
            px, py = x + 0.5, y + 0.5
            snow_top = GLASS_B - _snow_height(px)
            in_glass = GLASS_L <= px < GLASS_R and GLASS_T <= py < GLASS_B
            if in_glass and py < snow_top:
                continue                                   # clear glass: black, keyed out
            if in_glass:
                # Snow: shaded towards the glass, brightest along its rounded top.
                depth = py - snow_top
                c = mix(SNOW, SNOW_SHADE, smoothstep(2.0, 18.0, depth) * 0.55)
                c = mix(c, (1.0, 1.0, 1.0), smoothstep(3.0, 0.0, depth) * 0.6)
                sparkle = noise(x * 1.7, y * 1.7)
                c = mix(c, SNOW_SHADE, 0.12 * sparkle)
                img.set(x, y, c)
                continue
            # Which member: split the corners along their mitre.
            top, bottom = py / GLASS_T, (H - py) / (H - GLASS_B)
            left, right = px / GLASS_L, (W - px) / (W - GLASS_R)
            rh, rv = min(top, bottom), min(left, right)
            horizontal = rh <= rv
            inset = min(rh, rv)
            g = _grain(noise, px, py, horizontal)
            c = mix(WOOD, WOOD_DARK, 0.55 * g * (0.6 + 0.8 * noise2(px, py)))
            if not horizontal:
                c = mix(c, WOOD_DARK, 0.12)              # the stiles sit a shade darker
            # Moulding across the member: outer edge, a raised bead, the flat, the inner bevel.
            if inset < 0.10:
                c = mix(c, WOOD_DARK, 0.6)
            elif inset < 0.2:
                c = mix(c, WOOD_LIGHT, 0.55 * math.sin((inset - 0.10) / 0.10 * math.pi))
            elif inset > 0.84:
                # The bevel faces the room's light from the upper left.
                lit = (top < bottom) if horizontal else (left < right)
                t = smoothstep(0.84, 1.0, inset)
                c = mix(c, WOOD_LIGHT if lit else WOOD_DARK, 0.65 * t)
                if inset > 0.96:
                    c = GLASS_LINE
            if abs(rh - rv) < 0.035 and inset < 0.96:
                c = mix(c, WOOD_DARK, 0.45)               # the mitre joint
            img.set(x, y, c)
    _lift_from_black(img)
    return bmp24(W, H, img.rgb_bytes()), img


def _lift_from_black(img):
    """No frame pixel may read as the key colour, even at 16 bits per pixel."""
    for i in range(img.w * img.h):
        if img.r[i] or img.g[i] or img.b[i]:
            if max(img.r[i], img.g[i], img.b[i]) < 0.1:
                img.r[i] = max(img.r[i], 0.1)
