"""The sample desktop picture (1920 x 1080 PNG): what the snow falls over when no real
screen is captured (offscreen runs without --desktop, and tests).

A dusk landscape wallpaper (sky, sun, layered mountains, a lake that mirrors them,
pines on the shores), a column of desktop icons with labels and a panel along the
bottom with a launcher, running applications, status icons and a clock.
"""

import math

from gen_common import (Image, Rng, ValueNoise, clamp01, fill, mix, png, rgb, rounded_rect,
                        smoothstep, stroke)
from gen_font import draw_text, parse_sheets, text_width

W, H = 1920, 1080
HORIZON = 700          # where the far mountains stand
WATER = 790            # the lake's shore line
PANEL_H = 46

SKY = [(0.0, rgb("#15204f")), (0.42, rgb("#3a4a85")), (0.72, rgb("#9a7399")),
       (0.9, rgb("#e8a07a")), (1.0, rgb("#f7c58c"))]
SUN_X, SUN_Y = 1250.0, 560.0


def _ramp(stops, t):
    for k in range(len(stops) - 1):
        (t0, c0), (t1, c1) = stops[k], stops[k + 1]
        if t <= t1:
            return mix(c0, c1, (t - t0) / (t1 - t0))
    return stops[-1][1]


class Ridge:
    """One mountain range: a height profile, a colour and a haze towards its foot."""

    def __init__(self, seed, base, amp, roughness, colour, haze, snow=0.0):
        rng = Rng(seed)
        self.waves = [(rng.uniform(0.8, 1.2) * f, rng.uniform(0, 6.283), a)
                      for f, a in ((0.0021, 1.0), (0.0053, 0.45), (0.013, 0.2))]
        self.noise = ValueNoise(seed + 1, 9)
        self.base, self.amp, self.rough = base, amp, roughness
        self.colour, self.haze, self.snow = colour, haze, snow
        self.smooth = [self._height(x, 0.0) for x in range(W)]
        self.top = [self._height(x, 1.0) for x in range(W)]

    def _height(self, x, jagged):
        h = sum(a * math.sin(f * x + p) for f, p, a in self.waves)
        jag = self.rough * (self.noise(x * 0.35, 0.0) - 0.5) + 0.3 * self.rough * (
            self.noise(x * 1.7, 5.0) - 0.5)
        return self.base - self.amp * (0.5 + 0.5 * h / 1.65) - jag * jagged

    def colour_at(self, x, y):
        # Haze by the height above the smooth outline, so the jagged crest leaves no streaks.
        depth = y - self.smooth[x]
        c = mix(self.colour, self.haze, 0.55 * math.exp(-max(0.0, depth) / 70.0))
        if self.snow:
            line = self.snow - self.top[x]          # snow only on the higher peaks
            if line > 0 and y - self.top[x] < line * 0.45 * (0.7 + 0.6 * self.noise(x * 0.6, y * 0.15)):
                c = mix(c, rgb("#efe2ea"), 0.7)
        return c


def _landscape():
    ridges = [
        Ridge(11, HORIZON - 30, 250, 24, rgb("#7b6f96"), rgb("#c8a3b5"), snow=520),
        Ridge(23, HORIZON + 20, 190, 16, rgb("#4f4e7a"), rgb("#9c86a8")),
        Ridge(37, WATER - 6, 130, 12, rgb("#2c3158"), rgb("#6b6690")),
    ]
    img = Image(W, H)
    ripple = ValueNoise(91, 5)

    def scene(x, y):
        for ridge in reversed(ridges):
            if y >= ridge.top[x]:
                c = ridge.colour_at(x, y)
                break
        else:
            c = _ramp(SKY, clamp01(y / float(HORIZON)))
        r = math.hypot(x - SUN_X, (y - SUN_Y) * 1.6)
        glow = 0.5 * math.exp(-r / 300.0) * (1.0 if y < ridges[0].top[x] else 0.35)
        c = (min(1.0, c[0] + glow), min(1.0, c[1] + glow * 0.75), min(1.0, c[2] + glow * 0.45))
        if y < ridges[0].top[x] and math.hypot(x - SUN_X, y - SUN_Y) < 34:
            c = rgb("#fff3d6")
        return c

    for y in range(H):
        for x in range(W):
            if y < WATER:
                c = scene(x, y)
            else:
                depth = y - WATER
                wobble = (ripple(x * 0.05, y * 0.9) - 0.5) * (3.0 + depth * 0.05)
                my = max(0, min(WATER - 1, 2 * WATER - y + int(wobble)))
                c = scene(x, my)
                c = mix(c, rgb("#1b2a4a"), 0.25 + 0.35 * smoothstep(0, 290, depth))
                if ripple(x * 0.02, y * 1.7) > 0.78:
                    c = mix(c, (1, 1, 1), 0.06)
            img.set(x, y, c)
    _pines(img)
    return img


def _pines(img):
    rng = Rng(505)
    dark = rgb("#0b1020")
    # Shore banks on both sides.
    for side in (0, 1):
        bank_top = WATER - 6

        def bank(x, y, side=side):
            u = x / 520.0 if side == 0 else (W - x) / 460.0
            return u < 1.0 and bank_top + 40.0 * u * u <= y <= WATER + 40.0 - 34.0 * u

        x0, x1 = (0, 540) if side == 0 else (W - 480, W)
        fill(img, bank, (x0, bank_top - 2, x1, WATER + 70), dark, ss=2)
        trees = 16 if side == 0 else 12
        for k in range(trees):
            u = rng.uniform() ** 1.6
            x = u * 460 if side == 0 else W - u * 400
            height = rng.uniform(90, 230) * (1.25 - u)
            base = bank_top + 40.0 * u * u + 4
            _pine(img, x, base, height, dark)


def _pine(img, cx, base, height, colour):
    width = height * 0.34
    tiers = 5

    def inside(x, y):
        if y > base or y < base - height:
            return False
        if abs(x - cx) < width * 0.05 and y > base - height * 0.2:
            return True
        t = (base - y) / height                     # 0 at the foot, 1 at the tip
        k = t * tiers
        frac = k - math.floor(k)
        half = width * (1.0 - t) * (0.55 + 0.45 * (1.0 - frac))
        return abs(x - cx) <= half and t > 0.12

    fill(img, inside, (cx - width, base - height, cx + width, base), colour, ss=2)


# --- desktop icons ------------------------------------------------------------------------------


def _folder(img, x, y, body, tab):
    fill(img, rounded_rect(x + 4, y + 8, x + 26, y + 20, 3), (x, y, x + 60, y + 60), tab)
    fill(img, rounded_rect(x + 4, y + 14, x + 56, y + 52, 4), (x, y, x + 60, y + 60), tab)
    fill(img, rounded_rect(x + 4, y + 20, x + 56, y + 52, 4), (x, y, x + 60, y + 60), body)
    stroke(img, [(x + 6, y + 21, x + 54, y + 21)], 1.0, (1, 1, 1), opacity=0.35)


def _icon_home(img, x, y):
    _folder(img, x, y, rgb("#f2b84b"), rgb("#d8982c"))
    house = [(x + 22, y + 37, x + 30, y + 30), (x + 30, y + 30, x + 38, y + 37)]
    stroke(img, house, 2.4, rgb("#9a6212"))
    fill(img, lambda px, py: x + 24 <= px <= x + 36 and y + 36 <= py <= y + 45,
         (x + 20, y + 30, x + 40, y + 47), rgb("#9a6212"))


def _icon_documents(img, x, y):
    fill(img, rounded_rect(x + 14, y + 6, x + 44, y + 40, 2), (x, y, x + 60, y + 60), (0.97, 0.97, 0.97))
    for k in range(4):
        stroke(img, [(x + 19, y + 13 + k * 5, x + 39, y + 13 + k * 5)], 1.2, rgb("#9aa4b5"))
    _folder(img, x, y + 4, rgb("#5f8fd8"), rgb("#4572b8"))


def _icon_pictures(img, x, y):
    box = (x, y, x + 60, y + 60)
    fill(img, rounded_rect(x + 6, y + 10, x + 54, y + 50, 4), box, (0.96, 0.96, 0.98))
    fill(img, lambda px, py: x + 10 <= px <= x + 50 and y + 14 <= py <= y + 46, box, rgb("#7ec3f0"))
    fill(img, lambda px, py: (px - x - 40) ** 2 + (py - y - 22) ** 2 < 16, box, rgb("#ffe27a"))
    fill(img, lambda px, py: x + 10 <= px <= x + 50 and y + 14 <= py <= y + 46 and
         py > y + 46 - 20 * max(0.0, 1.0 - abs(px - x - 24) / 16.0), box, rgb("#3e8e55"))


def _icon_terminal(img, x, y):
    box = (x, y, x + 60, y + 60)
    fill(img, rounded_rect(x + 4, y + 8, x + 56, y + 52, 5), box, rgb("#2b2f38"))
    fill(img, lambda px, py: x + 4 <= px <= x + 56 and y + 8 <= py <= y + 15 and
         rounded_rect(x + 4, y + 8, x + 56, y + 52, 5)(px, py), box, rgb("#4a505c"))
    stroke(img, [(x + 12, y + 24, x + 19, y + 30), (x + 19, y + 30, x + 12, y + 36)], 2.2,
           rgb("#62d26f"))
    stroke(img, [(x + 23, y + 37, x + 33, y + 37)], 2.2, rgb("#62d26f"))


def _icon_trash(img, x, y):
    box = (x, y, x + 60, y + 60)
    body = rgb("#c9ced6")
    fill(img, lambda px, py: y + 16 <= py <= y + 52 and
         abs(px - x - 30) <= 17 - (py - y - 16) * 0.08, box, body)
    fill(img, rounded_rect(x + 9, y + 10, x + 51, y + 16, 2), box, rgb("#aab1bc"))
    fill(img, rounded_rect(x + 24, y + 6, x + 36, y + 11, 2), box, rgb("#aab1bc"))
    for k in (-8, 0, 8):
        stroke(img, [(x + 30 + k, y + 21, x + 30 + k * 0.9, y + 47)], 2.0, rgb("#8e96a3"))


DESKTOP_ICONS = [("Home", _icon_home), ("Documents", _icon_documents), ("Pictures", _icon_pictures),
                 ("Terminal", _icon_terminal), ("Trash", _icon_trash)]


def _desktop_icons(img, glyphs):
    for k, (label, draw) in enumerate(DESKTOP_ICONS):
        x, y = 34, 28 + k * 104
        # Soft shadow under the icon, as file managers draw them.
        fill(img, rounded_rect(x + 8, y + 48, x + 52, y + 56, 4), (x, y + 40, x + 60, y + 60),
             (0, 0, 0), ss=2, opacity=0.25)
        draw(img, x, y)
        tx = x + 30 - text_width(label) // 2
        draw_text(img, tx, y + 62, label, (1, 1, 1), glyphs=glyphs, shadow=(0.05, 0.05, 0.1))


# --- panel --------------------------------------------------------------------------------------


def _panel(img, glyphs):
    top = H - PANEL_H
    for y in range(top, H):
        for x in range(W):
            img.blend(x, y, rgb("#14161c"), 0.86)
    for x in range(W):
        img.blend(x, top, (1, 1, 1), 0.14)
    cy = top + PANEL_H / 2.0
    # Launcher: a grid of dots.
    for i in range(3):
        for j in range(3):
            px, py = 22 + i * 7, cy - 7 + j * 7
            fill(img, lambda x, y, px=px, py=py: (x - px) ** 2 + (y - py) ** 2 < 5.3,
                 (px - 4, py - 4, px + 4, py + 4), (0.92, 0.93, 0.95))
    apps = [_app_browser, _app_files, _app_terminal, _app_editor, _app_settings]
    running = {0, 2}
    for k, draw in enumerate(apps):
        x = 70 + k * 48
        if k == 0:
            fill(img, rounded_rect(x - 6, top + 4, x + 36, H - 4, 5), (x - 8, top, x + 40, H),
                 (1, 1, 1), opacity=0.1)
        draw(img, x, cy - 15)
        if k in running:
            fill(img, rounded_rect(x + 9, H - 5, x + 21, H - 2, 1.5), (x, H - 7, x + 30, H),
                 rgb("#7fb2ff"))
    # Status icons and the clock at the right.
    right = W - 16
    draw_text(img, right - text_width("14:32"), top + 9, "14:32", (0.95, 0.95, 0.97), glyphs=glyphs)
    draw_text(img, right - text_width("Fri 18 Dec"), top + 24, "Fri 18 Dec", (0.7, 0.72, 0.78),
              glyphs=glyphs)
    sx = right - text_width("Fri 18 Dec") - 30
    _status_battery(img, sx - 20, cy)
    _status_volume(img, sx - 58, cy)
    _status_network(img, sx - 92, cy)


def _app_browser(img, x, y):
    c = (x + 15, y + 15)
    fill(img, lambda px, py: (px - c[0]) ** 2 + (py - c[1]) ** 2 < 196, (x, y, x + 30, y + 30),
         rgb("#2f80ed"))
    fill(img, lambda px, py: (px - c[0] - 3) ** 2 + (py - c[1] + 3) ** 2 < 49 and
         (px - c[0]) ** 2 + (py - c[1]) ** 2 < 196, (x, y, x + 30, y + 30), rgb("#f2994a"))
    ring = [(c[0] + 14 * math.cos(a / 24.0 * 6.283), c[1] + 5 * math.sin(a / 24.0 * 6.283))
            for a in range(25)]
    stroke(img, [(ring[i][0], ring[i][1], ring[i + 1][0], ring[i + 1][1]) for i in range(24)],
           1.2, (1, 1, 1), opacity=0.7)


def _app_files(img, x, y):
    box = (x, y, x + 30, y + 30)
    fill(img, rounded_rect(x + 2, y + 5, x + 14, y + 11, 2), box, rgb("#d8982c"))
    fill(img, rounded_rect(x + 2, y + 9, x + 28, y + 26, 2), box, rgb("#f2b84b"))


def _app_terminal(img, x, y):
    box = (x, y, x + 30, y + 30)
    fill(img, rounded_rect(x + 1, y + 3, x + 29, y + 27, 3), box, rgb("#2b2f38"))
    stroke(img, [(x + 6, y + 10, x + 10, y + 14), (x + 10, y + 14, x + 6, y + 18)], 1.6, rgb("#62d26f"))
    stroke(img, [(x + 13, y + 19, x + 19, y + 19)], 1.6, rgb("#62d26f"))


def _app_editor(img, x, y):
    box = (x, y, x + 30, y + 30)
    fill(img, rounded_rect(x + 5, y + 2, x + 25, y + 28, 2), box, (0.96, 0.96, 0.96))
    for k in range(5):
        stroke(img, [(x + 9, y + 8 + k * 4, x + (21 if k % 2 else 18), y + 8 + k * 4)], 1.1,
               rgb("#7a8494"))


def _app_settings(img, x, y):
    cx, cy = x + 15, y + 15

    def gear(px, py):
        dx, dy = px - cx, py - cy
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx)
        outer = 12.0 if math.cos(a * 8) > 0.2 else 9.5
        return 4.5 < r < outer

    fill(img, gear, (x, y, x + 30, y + 30), rgb("#a9b2c0"))


def _status_network(img, x, cy):
    for k, r in enumerate((4, 8, 12)):
        pts = [(x + r * math.cos(a), cy + 6 - r * math.sin(a))
               for a in [math.radians(45 + i * 9) for i in range(11)]]
        stroke(img, [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(10)], 1.8,
               (0.9, 0.91, 0.94))
    fill(img, lambda px, py: (px - x) ** 2 + (py - cy - 6) ** 2 < 3.5, (x - 3, cy + 3, x + 3, cy + 9),
         (0.9, 0.91, 0.94))


def _status_volume(img, x, cy):
    fill(img, lambda px, py: x - 8 <= px <= x - 3 and abs(py - cy) <= 3 or
         x - 3 <= px <= x + 2 and abs(py - cy) <= 3 + (px - x + 3) * 1.1, (x - 9, cy - 9, x + 3, cy + 9),
         (0.9, 0.91, 0.94))
    for r in (5, 9):
        pts = [(x + 2 + r * math.cos(a), cy + r * math.sin(a))
               for a in [math.radians(-50 + i * 10) for i in range(11)]]
        stroke(img, [(pts[i][0], pts[i][1], pts[i + 1][0], pts[i + 1][1]) for i in range(10)], 1.6,
               (0.9, 0.91, 0.94))


def _status_battery(img, x, cy):
    box = (x - 14, cy - 8, x + 14, cy + 8)
    fill(img, rounded_rect(x - 12, cy - 6, x + 10, cy + 6, 2), box, (0.9, 0.91, 0.94))
    fill(img, rounded_rect(x - 10.5, cy - 4.5, x + 8.5, cy + 4.5, 1), box, rgb("#14161c"))
    fill(img, lambda px, py: x - 9.5 <= px <= x + 3 and abs(py - cy) <= 3.5, box, rgb("#6fcf6f"))
    fill(img, lambda px, py: x + 10 <= px <= x + 12.5 and abs(py - cy) <= 2.5, box, (0.9, 0.91, 0.94))


def desktop():
    img = _landscape()
    glyphs = parse_sheets()
    _desktop_icons(img, glyphs)
    _panel(img, glyphs)
    return png(W, H, img.rgb_bytes(), 3), img
