#!/usr/bin/env bash
# The installed layout (cmake --install into a DESTDIR) and the Debian package (cpack -G DEB,
# its contents, lintian). Usage: check_install.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

DESTDIR=$work/root cmake --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
p=$work/root/usr/local
check "program in bin/" test -x "$p/bin/vyrel2"
check "wallpaper link" test "$(readlink "$p/bin/vyrel2-wallpaper")" = vyrel2
check "xscreensaver hack link" test "$(readlink "$p/libexec/xscreensaver/vyrel2")" = ../../bin/vyrel2
check "hack link resolves" test -x "$p/libexec/xscreensaver/vyrel2"
check "xscreensaver config" grep -q '<screensaver name="vyrel2"' "$p/share/xscreensaver/config/vyrel2.xml"
check "settings entry" grep -q '^Exec=vyrel2 /c$' "$p/share/applications/vyrel2-settings.desktop"
check "wallpaper entry" grep -q '^Exec=vyrel2-wallpaper /s$' "$p/share/applications/vyrel2-wallpaper.desktop"
check "autostart example" test -f "$p/share/doc/vyrel2/vyrel2-wallpaper-autostart.desktop"
check "icon" test -s "$p/share/icons/hicolor/64x64/apps/vyrel2.png"
check "manual page" sh -c "gzip -dc '$p/share/man/man6/vyrel2.6.gz' | grep -q '^.TH VYREL2 6'"
# install_manifest.txt names everything installed (the links too), so it can all be removed again.
check "the manifest lists every file and link" sh -c \
  "test \"\$(sort '$build/install_manifest.txt')\" = \"\$(cd '$work/root' && find . -type f -o -type l | cut -c2- | sort)\""
if command -v desktop-file-validate >/dev/null; then
  check "desktop entries valid" desktop-file-validate "$p"/share/applications/*.desktop
fi

# The installed program keeps its settings in the configuration directory and writes
# nothing beside itself, even where it could (root).
cfg=$work/cfg
mkdir -p "$cfg/vyrel2"
printf '[Vyrel2]\nSNOWNUM=3\n' >"$cfg/vyrel2/vyrel2.ini"
check "reads ~/.config/vyrel2/vyrel2.ini" sh -c \
  "XDG_CONFIG_HOME='$cfg' '$p/bin/vyrel2' --print-settings | grep -qx SNOWNUM=3"
check "wallpaper link runs the wallpaper" sh -c \
  "XDG_CONFIG_HOME='$cfg' '$p/bin/vyrel2-wallpaper' /s --print-settings | grep -qx runMode=wallpaper"
XDG_CONFIG_HOME=$cfg SDL_AUDIODRIVER=dummy "$p/bin/vyrel2" /s --offscreen 32x18 --frames 3 >/dev/null 2>&1
check "saver run from bin/ exits 0" test $? -eq 0
check "nothing written beside the program" test "$(ls "$p/bin")" = "$(printf 'vyrel2\nvyrel2-wallpaper')"

# The Debian package.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
check "package built" test -n "$deb"
if [ -n "$deb" ]; then
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for f in ./usr/bin/vyrel2 ./usr/bin/vyrel2-wallpaper ./usr/libexec/xscreensaver/vyrel2 \
           ./usr/share/xscreensaver/config/vyrel2.xml ./usr/share/man/man6/vyrel2.6.gz \
           ./usr/share/doc/vyrel2/copyright ./usr/share/doc/vyrel2/changelog.gz; do
    check "package holds $f" grep -qx -- "$f" <<<"$contents"
  done
  check "package depends on its libraries" sh -c "dpkg-deb -f '$deb' Depends | grep -q libgtk-3-0"
  check "lintian reports no errors or warnings" sh -c "lintian --fail-on error,warning '$deb' >'$work/lintian.log' 2>&1"
  cat "$work/lintian.log" 2>/dev/null | grep -v 'running with root privileges' || true
fi
exit $fail
