#!/usr/bin/env python3
"""Regenerates every built-in picture of vyrel2 into src/resources/data/.

    python3 tools/gen_assets.py                 # all pictures
    python3 tools/gen_assets.py --only text     # some of them (file stems)
    python3 tools/gen_assets.py --preview DIR   # also PNG previews, small ones enlarged

Standard library only; the output is the same on every run.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep tools/ free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gen_common  # noqa: E402
import gen_desktop  # noqa: E402
import gen_font  # noqa: E402
import gen_frames  # noqa: E402
import gen_sprites  # noqa: E402

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "data")


def text_strip():
    glyphs = gen_font.parse_sheets()
    indices = gen_font.strip_indices(glyphs)
    img = gen_common.Image(gen_font.CELL_W, gen_font.CELL_H * gen_font.CELLS)
    for i, v in enumerate(indices):
        r, g, b = gen_font.PALETTE16[v]
        img.set(i % img.w, i // img.w, (r / 255.0, g / 255.0, b / 255.0))
    data = gen_common.bmp4(img.w, img.h, indices, gen_font.PALETTE16)
    return data, img


# file name -> (maker, preview enlargement)
PICTURES = {
    "vyrel_l.bmp": (gen_sprites.vyrel_l, 16),
    "brighttex.bmp": (gen_sprites.brighttex, 16),
    "vyrel_sedge.bmp": (lambda: gen_sprites.edge_disc(32), 8),
    "vyrel_medge.bmp": (lambda: gen_sprites.edge_disc(64), 4),
    "sakura2.bmp": (lambda: gen_sprites.petal(128, glow=False), 3),
    "sakuram2.bmp": (lambda: gen_sprites.petal(64, glow=False), 6),
    "sakuraedge2.bmp": (lambda: gen_sprites.petal(128, glow=True), 3),
    "sakuramedge2.bmp": (lambda: gen_sprites.petal(64, glow=True), 6),
    "confetti.bmp": (gen_sprites.confetti, 8),
    "logo.bmp": (gen_sprites.logo, 6),
    "main_icon.png": (gen_sprites.main_icon, 6),
    "text.bmp": (text_strip, 4),
    "frame1_frame.bmp": (gen_frames.frost, 1),
    "frame1_frame2.bmp": (gen_frames.sash, 1),
    "sample_desktop.png": (gen_desktop.desktop, 1),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--only", nargs="*", help="file stems to make (default: all)")
    ap.add_argument("--preview", help="directory for PNG previews")
    ap.add_argument("--out", default=DATA_DIR, help="output directory")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
    for name, (make, scale) in PICTURES.items():
        stem = name.rsplit(".", 1)[0]
        if args.only and stem not in args.only:
            continue
        data, img = make()
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        if args.preview:
            rgba = img.a is not None
            with open(os.path.join(args.preview, stem + ".png"), "wb") as f:
                f.write(gen_common.enlarged_png(img, scale, rgba) if scale > 1 else
                        gen_common.png(img.w, img.h, img.rgba_bytes() if rgba else img.rgb_bytes(),
                                       4 if rgba else 3))
        print("%-22s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
