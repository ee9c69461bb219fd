#!/bin/sh
# Renders one offscreen frame of each kind of scene (snow with crystals, petals, petals
# with edge, confetti, hand-painted, logo mode, wireframe, stereo, the frame decoration)
# over the built-in sample desktop, as OUT/<kind>.png.
#   tools/render_scene_pictures.sh BUILD_DIR OUT_DIR [WIDTHxHEIGHT]
set -eu
build=$(cd "$1" && pwd)
out=$2
size=${3:-640x480}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/src/vyrel2.scr" "$work/vyrel2.scr"

# A logo for the logo mode: a ring with a cross, black around it.
python3 - "$work/logo.bmp" <<'PY'
import math, struct, sys
w = h = 64
rows = []
for y in range(h):
    row = b''
    for x in range(w):
        dx, dy = x - 31.5, y - 31.5
        r = math.hypot(dx, dy)
        on = 18 < r < 26 or (abs(dx) < 4 and r < 26) or (abs(dy) < 4 and r < 26)
        row += bytes((255, 200, 80)) if on else b'\0\0\0'
    rows.append(row)
data = b''.join(reversed(rows))
head = b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54)
head += struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(head + data)
PY

render() {
  name=$1
  shift
  { echo "[Vyrel2]"; for kv in "$@"; do echo "$kv"; done; } > "$work/vyrel2.ini"
  rm -rf "$work/frames" && mkdir "$work/frames"
  # 70 frames of 33 ms: past the two-second fade-in.
  (cd "$work" && ./vyrel2.scr --offscreen "$size" --frames 70 --frame-ms 33 --out frames --seed 1 /s)
  cp "$work/frames/frame-00069.png" "$out/$name.png"
}

render snow FRAME=0
render petals SAKURA=1 FRAME=0
render petals_edge SAKURA=1 SAKURAEDGE=1 FRAME=0
render confetti CONFETTI=1 FRAME=0
render handpainted HANDPAINTED=1 FRAME=0
render wireframe WIREFRAME=1 FRAME=0
render stereo STEREOEYE_CROSS=1
render framed FRAME=1
cp "$work/logo.bmp" "$work/LOGO_L.bmp"
render logo LOGOMODE=1 FRAME=0 SNOWNUM=2
rm "$work/LOGO_L.bmp"
render logo_missing LOGOMODE=1 FRAME=0
