#!/usr/bin/env bash
# The layering check itself: it passes a tree that keeps the rules and fails each kind of break.
set -u
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
fail=0
row() {  # expected (pass|fail), description, file, include line
  local expected=$1 what=$2 file=$3 line=$4
  local tree
  tree=$(mktemp -d)
  mkdir -p "$tree"/{resources,platform,gfx,config,background,scene,movie,wallpaper,app,dialog}
  echo '#include "platform/os/os.h"' >"$tree/gfx/ok.cpp"
  echo '#include "scene/scene.h"' >"$tree/app/ok.cpp"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$line" >>"$tree/$file"
  if "$check" "$tree" >/dev/null 2>&1; then got=pass; else got=fail; fi
  rm -rf "$tree"
  if [ "$got" = "$expected" ]; then echo "ok: $what"; else echo "WRONG: $what ($got, wanted $expected)"; fail=1; fi
}
row pass "a layer includes the layers below it" dialog/d.cpp '#include "app/frame_driver.h"'
row pass "main.cpp includes anything" main.cpp '#include "dialog/dialog.h"'
row pass "a header beside the file" scene/s.cpp '#include "flake_build.h"'
row pass "standard headers" movie/m.cpp '#include <vector>'
row fail "an upward include" scene/s.cpp '#include "app/frame_driver.h"'
row fail "a sideways include" background/b.cpp '#include "scene/scene.h"'
row fail "config above gfx" config/c.cpp '#include "gfx/draw/zu_draw.h"'
row fail "the platform above resources only" platform/p.cpp '#include "gfx/d3d/zu_4d.h"'
row fail "a platform library above the platform" wallpaper/w.cpp '#include <X11/Xlib.h>'
row fail "a folder in no layer" extra/e.cpp '#include "app/app.h"'
exit $fail
