#!/usr/bin/env bash
# The Debian package, unpacked into a temporary root (dpkg -x): the programs run from there,
# the desktop entry and the manual pages are valid, and an install that the user cannot write
# keeps its settings in the user's configuration folder.
#   package_test.sh tq4710k_VERSION_amd64.deb
set -uo pipefail
deb=$(realpath "$1")
tmp=$(mktemp -d)
chmod 755 "$tmp"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }

root=$tmp/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
bin=$root/usr/bin
version=$(dpkg-deb -f "$deb" Version)
export QT_QPA_PLATFORM=offscreen

# Every file the package promises.
for f in usr/bin/tq4710k usr/bin/tq4710k-cli usr/bin/tq4710k-sim \
  usr/share/applications/tq4710k.desktop usr/share/icons/hicolor/scalable/apps/tq4710k.svg \
  usr/share/icons/hicolor/48x48/apps/tq4710k.png usr/share/man/man1/tq4710k.1.gz \
  usr/share/man/man1/tq4710k-cli.1.gz usr/share/man/man1/tq4710k-sim.1.gz \
  usr/share/bash-completion/completions/tq4710k-cli usr/share/doc/tq4710k/README.md \
  usr/share/doc/tq4710k/copyright usr/share/doc/tq4710k/changelog.gz; do
  [ -s "$root/$f" ] || fail "the package lacks /$f"
done

# The programs run from the unpacked tree.
out=$(timeout 60 "$bin/tq4710k-cli" --simulate poll --count 24 2>&1)
if [ $? = 0 ] && [ "$(echo "$out" | tr ' ' '\n' | grep -c '^[0-9]*:')" = 24 ]; then
  pass "installed tq4710k-cli --simulate poll --count 24: $out"
else
  fail "installed tq4710k-cli --simulate poll: $out"
fi
for p in tq4710k tq4710k-cli tq4710k-sim; do
  shown=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$p" --version 2>&1)
  [ "$shown" = "$p $version" ] && pass "$p --version: $shown" || fail "$p --version printed '$shown'"
done

desktop-file-validate "$root/usr/share/applications/tq4710k.desktop" &&
  pass "desktop-file-validate" || fail "desktop-file-validate"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $(basename "$page")" || fail "man $(basename "$page"): $warnings"
done

# A portable copy, writable by its user, keeps comm.set beside the program.
shown=$("$bin/tq4710k-cli" --help | grep -A1 'For this run:' | tail -1 | xargs)
[ "$shown" = "$bin" ] && pass "writable copy: configuration beside the program" ||
  fail "a writable copy names '$shown' as its configuration folder, not $bin"

# Installed read-only: run as a user who cannot write it (nobody, when this is root).
chmod -R a-w "$root"
home=$tmp/home
mkdir -p "$home"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
user_env=(env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen)
config=$home/.config/tq4710k

shown=$("${as_user[@]}" "${user_env[@]}" "$bin/tq4710k-cli" --help | grep -A1 'For this run:' | tail -1 | xargs)
[ "$shown" = "$config" ] && pass "read-only install: tq4710k-cli --help names $config" ||
  fail "read-only install: tq4710k-cli --help names '$shown', not $config"

# The window started from the read-only install reads comm.set from the user's folder: it
# selects COM7 from there, whose device (mapped) the user may not open; the window names the
# device and the dialout fix on stderr.
mkdir -p "$config"
printf '7,9600\r\n' > "$config/comm.set"
device=$tmp/ttyRefused
: > "$device"
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$home"
  chown root:dialout "$device" && chmod 0660 "$device"
else
  chmod 0000 "$device"
fi
log=$tmp/window.log
"${as_user[@]}" "${user_env[@]}" "$bin/tq4710k" --map "7=$device" > "$log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  grep -q "$device" "$log" && break
  sleep 0.1
done
if grep -q "$device: permission denied" "$log"; then
  pass "the installed window opened COM7 of $config/comm.set: $(grep "$device" "$log")"
else
  fail "the installed window did not try COM7 from $config/comm.set; it said: $(cat "$log")"
fi
[ -e "$bin/comm.set" ] && fail "the window wrote $bin/comm.set"

[ $failed = 0 ] && echo "package: all checks pass"
exit $failed
