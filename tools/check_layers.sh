#!/usr/bin/env bash
# Fails when a file outside src/platform/ includes a platform library's header.
set -u
src=${1:-$(dirname "$0")/../src}
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](X11/|EGL/|GL/|GLES|KHR/|gtk/|gdk/|glib|gio/|libav|libsw|SDL|png\.h|jpeglib\.h|pthread\.h|unistd\.h|sys/)'
hits=$(grep -rnE "$pattern" "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/platform/")
if [ -n "$hits" ]; then
  echo "platform headers included above src/platform/:"
  echo "$hits"
  exit 1
fi
echo "layering: ok"
