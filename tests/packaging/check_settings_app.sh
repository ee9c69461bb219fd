#!/usr/bin/env bash
# The hack's settings page (data/vyrel2.xml) in the real xscreensaver-settings, on a private
# Xvfb and session bus, driven through its accessibility interface (settings_app.py): the page
# reads a saved programs: line back into its widgets, two widgets changed and saved give a line
# that keeps the others, the page opened again shows them all, and the program reads that line
# as the page showed it. xscreensaver-settings reads settings pages only from
# /usr/share/xscreensaver/config, so the test's own copy is mounted there in a mount namespace
# of its own (root only); the settings app runs as "nobody", as xscreensaver refuses root.
# Usage: check_settings_app.sh SOURCE_DIR PROGRAM
set -u
src=$(cd "$1" && pwd)
program=$2
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for its mount namespace"
for c in xscreensaver-settings Xvfb dbus-daemon unshare runuser; do
  command -v "$c" >/dev/null || skip "$c is not installed"
done
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || skip "no AT-SPI for Python"
id nobody >/dev/null 2>&1 || skip "no user nobody"

work=$(mktemp -d)
chmod 755 "$work"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

mkdir -p "$work/config" "$work/home" "$work/bin"
cp "$src/data/vyrel2.xml" "$work/config/"
ln -s "$program" "$work/bin/vyrel2"
# As a save of the page left it.
printf 'mode:\tone\nselected:\t0\nlock:\tFalse\nsplash:\tFalse\nprograms:\t\\\n  vyrel2 --root -count 11 -petals -no-frame \\n\\\n\n' \
  >"$work/home/.xscreensaver"
chown -R nobody "$work/home"

Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -1 "$work/display")

cat >"$work/drive.sh" <<EOF
#!/bin/sh
# As nobody: a session bus, the settings app on it, the driver.
cd "$work/home"
bus=\$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=\$(echo "\$bus" | head -1)
export HOME="$work/home" DISPLAY=$display PATH="$work/bin:/usr/bin:/bin" SDL_AUDIODRIVER=dummy
xscreensaver-settings >"$work/home/settings.log" 2>&1 &
app=\$!
/usr/bin/python3 "$src/tests/packaging/settings_app.py" "\$@"
status=\$?
kill \$app \$(echo "\$bus" | tail -1)
exit \$status
EOF
chmod 755 "$work/drive.sh"
drive() {
  unshare -m --propagation private sh -c \
    "mount --bind '$work/config' /usr/share/xscreensaver/config && runuser -u nobody -- '$work/drive.sh' $*"
}

# The vyrel2 entry of the programs: list, its continuation lines joined.
entry() {
  awk '/^programs:/ { on = 1 } on { line = line $0; if ($0 !~ /\\$/) exit; sub(/\\$/, "", line) } END { print line }' \
    "$work/home/.xscreensaver" | sed 's/^programs://; s/\\n/\n/g' | grep vyrel2 | tr -s ' \t' ' ' |
    sed 's/^ *//; s/ *$//'
}
words() { tr ' ' '\n' | sort | tr '\n' ' '; }

read_page=$(drive read 2>"$work/driver.log")
echo "$read_page" | sed 's/^/  read: /'
for want in "Amount of snow=11" "Flake size=5" "Wind=5" "menu=Cherry-blossom petals" "Frosted frame=off" \
            "Black and white desktop=on" "Show frame rate=off"; do
  check "the page reads the saved line back: $want" grep -qxF "$want" <<<"$read_page"
done

saved_page=$(drive set "'Wind=9'" "'Show frame rate=on'" 2>>"$work/driver.log")
line=$(entry)
echo "  saved: $line"
check "the saved line keeps every widget's value" \
  test "$(words <<<"$line")" = "$(words <<<"vyrel2 --root -count 11 -wind 9 -petals -no-frame -fps")"
for want in "Amount of snow=11" "Wind=9" "menu=Cherry-blossom petals" "Frosted frame=off" "Show frame rate=on"; do
  check "the page opened again shows $want" grep -qxF "$want" <<<"$saved_page"
done

# The program reads the line as the page showed it.
# shellcheck disable=SC2086
settings=$(env -u XSCREENSAVER_WINDOW "$program" ${line#vyrel2 } --print-settings)
for want in SNOWNUM=11 MOVESPEED=9 SAKURA=1 FRAME=0 SHOWFPS=1; do
  check "the program reads $want from the line" grep -qx "$want" <<<"$settings"
done
[ $fail -eq 0 ] || { cat "$work/driver.log"; tail -5 "$work/home/settings.log"; }
exit $fail
