#!/usr/bin/env bash
# The layering rules, checked over every source file under src/:
#   1. only src/platform/ includes a platform library's header;
#   2. a layer includes its own headers and those of the layers below it, never above:
#        resources <- platform <- gfx, config <- background, scene, movie, wallpaper <- app
#        <- dialog <- main.cpp
#      (gfx and config stand side by side, as do background, scene, movie and wallpaper).
set -u
src=${1:-$(dirname "$0")/../src}
status=0

pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](X11/|EGL/|GL/|GLES|KHR/|gtk/|gdk/|glib|gio/|libav|libsw|SDL|wayland-|xkbcommon/|png\.h|jpeglib\.h|pthread\.h|unistd\.h|sys/)'
hits=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/platform/")
if [ -n "$hits" ]; then
  echo "platform headers included above src/platform/:"
  echo "$hits"
  status=1
fi

# layer: the layers its files may include (besides its own)
declare -A allowed=(
  [resources]=""
  [platform]="resources"
  [gfx]="platform resources"
  [config]="platform resources"
  [background]="gfx config platform resources"
  [scene]="gfx config platform resources"
  [movie]="gfx config platform resources"
  [wallpaper]="gfx config platform resources"
  [app]="background scene movie wallpaper gfx config platform resources"
  [dialog]="app background scene movie wallpaper gfx config platform resources"
)

while IFS= read -r file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  [ "$layer" = "$rel" ] && continue  # main.cpp: the top, may include anything
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "$rel: folder '$layer' is in no layer (add it to tools/check_layers.sh)"
    status=1
    continue
  fi
  while IFS= read -r line; do
    inc=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${line#*:}")
    target=${inc%%/*}
    [ "$target" = "$inc" ] && continue  # a header beside the file
    [ "$target" = "$layer" ] && continue
    [ -z "${allowed[$target]+set}" ] && continue  # not one of ours
    case " ${allowed[$layer]} " in
      *" $target "*) ;;
      *) echo "$rel:${line%%:*}: $layer may not include $inc (a layer above it or beside it)"; status=1 ;;
    esac
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -name '*.cpp' -o -name '*.h')

[ $status -eq 0 ] && echo "layering: ok"
exit $status
