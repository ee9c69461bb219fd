#!/usr/bin/env bash
# The README's install section, run as it stands: its shell blocks are taken from README.md
# itself and run in order, in one shell, in a fresh copy of the source tree (the working tree's
# files that git knows or would add, no build directory). `cmake --install` goes into a DESTDIR;
# `apt install` of the package is simulated (apt-get -s: its dependencies must resolve) and the
# package is unpacked instead. Lines may carry a leading sudo. Usage: check_readme_install.sh SRC
set -u
src=$(cd "$1" && pwd)
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

# The blocks of "## Install", up to the next section.
awk '/^## / { inside = ($0 == "## Install") ; next }
     inside && /^```sh$/ { block = 1; next }
     inside && block && /^```$/ { block = 0; next }
     inside && block { print }' "$src/README.md" >"$work/lines.sh"
echo "README.md's install lines:"
sed 's/^/  /' "$work/lines.sh"
check "the install section has lines" test -s "$work/lines.sh"
check "it installs with cmake" grep -q 'cmake --install' "$work/lines.sh"
check "it builds the Debian package" grep -q 'cpack -G DEB' "$work/lines.sh"

mkdir "$work/tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$src" && xargs -0 cp --parents -P -t "$work/tree" 2>/dev/null)
check "the copy has no build directory" test ! -e "$work/tree/build"

# What stands in for the commands that would change this machine.
cat >"$work/harness.sh" <<'EOF'
set -eo pipefail
sudo() { "$@"; }
apt() {
  [ "$1" = install ] || { echo "unexpected: apt $*" >&2; return 1; }
  shift
  local deb
  for deb in "$@"; do
    case $deb in -*) continue ;; esac
    [ -f "$deb" ] || { echo "no package file $deb" >&2; return 1; }
    apt-get -s -o Debug::NoLocking=1 install "$(realpath "$deb")" >"$VYREL2_WORK/apt.log" 2>&1 ||
      { cat "$VYREL2_WORK/apt.log" >&2; return 1; }
    dpkg-deb -x "$deb" "$VYREL2_WORK/deb"
  done
}
EOF
cat "$work/lines.sh" >>"$work/harness.sh"
(cd "$work/tree" && env -u DISPLAY -u WAYLAND_DISPLAY DESTDIR="$work/root" VYREL2_WORK="$work" \
  SDL_AUDIODRIVER=dummy CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
  bash "$work/harness.sh" >"$work/run.log" 2>&1)
status=$?
check "the lines ran without an error" test $status -eq 0
[ $status -eq 0 ] || tail -40 "$work/run.log"

for root in "$work/root/usr/local" "$work/deb/usr"; do
  for f in bin/vyrel2 share/man/man6/vyrel2.6.gz share/xscreensaver/config/vyrel2.xml \
           share/doc/vyrel2/changelog.gz share/applications/vyrel2-settings.desktop; do
    check "${root#"$work"/}/$f" test -s "$root/$f"
  done
done
check "the installed program runs" sh -c "'$work/root/usr/local/bin/vyrel2' --version | grep -q vyrel2"
exit $fail
