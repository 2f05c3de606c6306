#!/usr/bin/env bash
# The Debian package installed with apt on a clean Debian 12: debootstrap (minbase) into a
# temporary folder, `apt-get install ./tq4710k_*.deb` in a chroot there, then the installed
# desktop entry, icons, manual page and programs, the window started offscreen as a user, and
# `apt-get remove`. Needs root and the network and takes minutes: not run by scripts/test.
#   tests/package/clean_install.sh tq4710k_VERSION_amd64.deb
# MIRROR=URL picks the Debian mirror (default http://deb.debian.org/debian); KEEP=1 leaves the
# chroot in place.
set -uo pipefail
[ $# = 1 ] && [ -f "$1" ] || { echo "usage: $0 tq4710k_VERSION_amd64.deb" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "$0: needs root (debootstrap, chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null ||
  { echo "$0: no debootstrap" >&2; exit 2; }
deb=$(realpath "$1")
name=$(basename "$deb")
pkg=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
mirror=${MIRROR:-http://deb.debian.org/debian}
root=$(mktemp -d /var/tmp/tq-clean.XXXXXX)
chmod 755 "$root" # mktemp makes it 0700: the chroot's / for every user
mounted=()

cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}"; done
  if mount | grep -qF " $root/"; then
    echo "$0: still mounted under $root, not deleting it" >&2
  elif [ "${KEEP:-0}" = 1 ]; then
    echo "kept $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pass() { echo "ok: $*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive HOME=/root "$@"; }

start=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; echo "FAIL: debootstrap"; exit 1; }
rm -f "$root.debootstrap.log"
pass "debootstrap bookworm minbase from $mirror: $((SECONDS - start)) s"

# What a Debian 12 machine lists: the release, its updates and the security archive.
security=${mirror%/debian}/debian-security
[ "$mirror" = http://deb.debian.org/debian ] || security=http://deb.debian.org/debian-security
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc" && mounted+=("$root/proc") || { echo "FAIL: mount proc"; exit 1; }
# A devpts of the chroot's own: the simulator serves a pseudo-terminal.
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts") ||
  { echo "FAIL: mount devpts"; exit 1; }
cp "$deb" "$root/tmp/$name"

start=$SECONDS
in_root apt-get update -q >/dev/null || { echo "FAIL: apt-get update"; exit 1; }
log=$(in_root sh -c "cd /tmp && apt-get install -y ./$name" 2>&1)
rc=$?
took=$((SECONDS - start))
if [ $rc = 0 ]; then
  newly=$(echo "$log" | sed -n 's/.* \([0-9]*\) newly installed.*/\1/p')
  pass "apt-get install ./$name: $newly packages newly installed in $took s (package lists included)"
else
  echo "$log" | tail -30
  fail "apt-get install ./$name (exit $rc)"
  exit 1
fi
echo "$log" | grep -E '^(Need to get|After this operation)'

installed() { [ "$(in_root dpkg-query -W -f '${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }
for p in libpq5 fonts-noto-cjk; do
  installed "$p" && pass "$p installed with the package" || fail "$p not installed"
done
in_root dpkg-query -W -f '${Depends}\n${Recommends}\n' "$pkg" | sed 's/^/  /'

in_root apt-get install -y -q desktop-file-utils man-db >/dev/null 2>&1 ||
  fail "apt-get install desktop-file-utils man-db"
desktops=$(in_root dpkg -L "$pkg" | grep '^/usr/share/applications/.*\.desktop$')
[ -n "$desktops" ] || fail "no desktop entry under /usr/share/applications"
for d in $desktops; do
  out=$(in_root desktop-file-validate "$d" 2>&1)
  [ $? = 0 ] && [ -z "$out" ] && pass "desktop-file-validate $d" || fail "desktop-file-validate $d: $out"
  icon=$(sed -n 's/^Icon=//p' "$root$d")
  icons=$(in_root dpkg -L "$pkg" | grep "^/usr/share/icons/hicolor/.*/$icon\.\(png\|svg\)$")
  [ -n "$icons" ] && pass "icon $icon: $(echo "$icons" | wc -l) files under /usr/share/icons/hicolor" ||
    fail "no hicolor icon $icon"
done
# The desktop menu: the entry as a freedesktop menu (lxmenu-data's) files it.
in_root apt-get install -y -q --no-install-recommends python3-xdg lxmenu-data >/dev/null 2>&1 ||
  fail "apt-get install python3-xdg lxmenu-data"
cat >"$root/tmp/menu.py" <<'EOF2'
import sys, xdg.Menu
def walk(menu, path):
    for e in menu.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            yield from walk(e, path + [e.getName()])
        elif isinstance(e, xdg.Menu.MenuEntry) and e.DesktopFileID == sys.argv[2]:
            yield "/".join(path)
print(" ".join(walk(xdg.Menu.parse(sys.argv[1]), [])))
EOF2
for d in $desktops; do
  where=$(in_root python3 /tmp/menu.py /etc/xdg/menus/lxde-applications.menu "$(basename "$d")" 2>&1)
  [ -n "$where" ] && pass "desktop menu: $(basename "$d") under $where" ||
    fail "$(basename "$d") in no desktop menu"
done
for p in tq4710k tq4710k-cli tq4710k-sim tq4710k-collect; do
  page=$(in_root man -w "$p" 2>&1) && pass "man -w $p: $page" || fail "man -w $p: $page"
done

# The collector's service user, made by postinst: a system user in dialout.
groups=$(in_root id -nG tq4710k 2>&1)
[[ " $groups " == *" dialout "* ]] && pass "postinst made the user tq4710k: $groups" ||
  fail "the collector's user tq4710k: $groups"

missing=$(in_root sh -c 'for b in /usr/bin/tq4710k /usr/bin/tq4710k-cli /usr/bin/tq4710k-sim /usr/bin/tq4710k-collect; do
  ldd "$b" | grep "not found" | sed "s|^|$b: |"; done')
[ -z "$missing" ] && pass "ldd: no library missing" || fail "missing libraries: $missing"
for run in "tq4710k --version" "env QT_QPA_PLATFORM=offscreen tq4710k --version" \
  "tq4710k-cli --version" "tq4710k-sim --version" "tq4710k-collect --version"; do
  prog=${run% --version}
  prog=${prog##* }
  out=$(in_root $run 2>&1)
  [ "$out" = "$prog $version" ] && pass "$run: $out" || fail "$run printed '$out'"
done

# The programs as a user, as the desktop menu starts them.
in_root useradd -m tech || fail "useradd tech"
as_tech() { chroot --userspec=tech:tech "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
  HOME=/home/tech "$@"; }
out=$(as_tech timeout 60 tq4710k-cli --simulate poll --count 24 2>&1)
rc=$?
if [ $rc = 0 ] && [ "$(echo "$out" | tr ' ' '\n' | grep -c '^[0-9]*:[-0-9.]*$')" = 24 ]; then
  pass "tq4710k-cli --simulate poll --count 24: $out"
else
  fail "tq4710k-cli --simulate poll --count 24 (exit $rc): $out"
fi
out=$(as_tech QT_QPA_PLATFORM=offscreen timeout 5 tq4710k --simulate 2>&1)
rc=$?
# 124: still running when timeout ended it.
[ $rc = 124 ] && pass "tq4710k --simulate offscreen ran 5 s as a user${out:+ (stderr: $out)}" ||
  fail "tq4710k --simulate offscreen ended with $rc: $out"

out=$(in_root apt-get remove -y "$pkg" 2>&1)
if [ $? = 0 ] && ! installed "$pkg" && [ ! -e "$root/usr/bin/tq4710k" ]; then
  pass "apt-get remove $pkg"
else
  fail "apt-get remove $pkg: $(echo "$out" | tail -5)"
fi

[ $failed = 0 ] && echo "clean install: all passed" || echo "clean install: FAILED"
exit $failed
