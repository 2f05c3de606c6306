#!/usr/bin/env bash
# The Debian package, unpacked into a temporary root (dpkg -x): the programs run from there,
# the desktop entry and the manual pages are valid, and an install that the user cannot write
# keeps its settings in the user's configuration folder: the installed window, driven under Xvfb
# with xdotool, saves them there and uses them at its next start.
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
for f in usr/bin/tq4710k usr/bin/tq4710k-cli usr/bin/tq4710k-sim usr/bin/tq4710k-collect \
  lib/systemd/system/tq4710k-collect@.service usr/share/man/man1/tq4710k-collect.1.gz \
  usr/share/doc/tq4710k/examples/collect.conf \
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
for p in tq4710k tq4710k-cli tq4710k-sim tq4710k-collect; do
  shown=$(env -u DISPLAY -u QT_QPA_PLATFORM "$bin/$p" --version 2>&1)
  [ "$shown" = "$p $version" ] && pass "$p --version: $shown" || fail "$p --version printed '$shown'"
done

# The collector's service: a valid unit (systemd-analyze verify on an instance of it, its
# program the unpacked one), run by the package's user in dialout, restarted on failure, its
# output in the journal; the example configuration is one the collector takes.
unit=$root/lib/systemd/system/tq4710k-collect@.service
for line in 'ExecStart=/usr/bin/tq4710k-collect --config /etc/tq4710k/collect-%i.conf' \
  'User=tq4710k' 'SupplementaryGroups=dialout' 'Restart=on-failure' 'StandardError=journal'; do
  grep -q "^$line" "$unit" || fail "tq4710k-collect@.service lacks $line"
done
if command -v systemd-analyze > /dev/null; then
  mkdir -p "$tmp/units"
  sed "s|/usr/bin/tq4710k-collect|$bin/tq4710k-collect|" "$unit" > "$tmp/units/tq4710k-collect@line1.service"
  said=$(systemd-analyze verify --man=no "$tmp/units/tq4710k-collect@line1.service" 2>&1)
  [ $? = 0 ] && [ -z "$said" ] && pass "systemd-analyze verify tq4710k-collect@line1.service" ||
    fail "systemd-analyze verify tq4710k-collect@.service: $said"
else
  echo "skipped: systemd-analyze verify (no systemd-analyze here)"
fi
postinst=$tmp/control/postinst
dpkg-deb -e "$deb" "$tmp/control"
if [ -x "$postinst" ] && sh -n "$postinst" && grep -q 'adduser --quiet tq4710k dialout' "$postinst"; then
  pass "postinst makes the user tq4710k, in dialout"
else
  fail "the package's postinst does not make the collector's user in dialout"
fi
out=$("$bin/tq4710k-collect" --check --config-dir "$tmp" \
  --config "$root/usr/share/doc/tq4710k/examples/collect.conf" 2>&1)
[ $? = 0 ] && [[ $out == *"line line1 on /dev/ttyUSB0, 8 modules"* ]] &&
  pass "the example configuration: $out" || fail "the example configuration: $out"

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

# The installed window saves under a read-only install, as its user does: under a real X server
# (Xvfb) it is driven with xdotool, port and rate are picked and "保存设置" pressed, and the
# file must appear in the user's configuration folder (created by the save); started again, the
# window must use what it saved: the module (a simulator that understands only 38400 baud) is
# then answered from COM1.
wait_for() { # wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
save_test() {
  local tool
  for tool in Xvfb xdotool; do
    command -v $tool > /dev/null || {
      fail "the window's save cannot be tested: $tool is missing (scripts/bootstrap installs it)"
      return
    }
  done
  # The server listens only on its local socket and lives for this test; -ac lets the window,
  # which runs as another user and so cannot read an authority file of ours, connect.
  Xvfb -displayfd 3 -nolisten tcp -ac -screen 0 1280x1024x24 3> "$tmp/display" \
    > "$tmp/xvfb.log" 2>&1 &
  pids+=($!)
  wait_for 30 test -s "$tmp/display" || {
    fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
    return
  }
  export DISPLAY=:$(head -1 "$tmp/display")
  local devices=$tmp/devices
  mkdir -p "$devices"
  [ "$(id -u)" = 0 ] && chown 65534:65534 "$devices"
  local x_env=(env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=xcb DISPLAY="$DISPLAY")
  # A simulator for each start of the window: a window ended by a signal leaves the simulator's
  # pseudo-terminal exclusive, which the next window (not root) could not open.
  local sim_pid window_pid window menu
  start_sim() { # start_sim NAME: the module at 38400 baud on $devices/NAME, its log NAME.log
    "${as_user[@]}" "$bin/tq4710k-sim" --baud 38400 --link "$devices/$1" \
      --log "$devices/$1.log" > "$devices/$1.out" 2>&1 &
    sim_pid=$!
    pids+=($sim_pid)
    wait_for 30 test -e "$devices/$1" || fail "the simulator did not start: $(cat "$devices/$1.out")"
  }
  start_window() { # start_window LOG ARGS...: sets window to its main window's id
    "${as_user[@]}" "${x_env[@]}" "$bin/tq4710k" "${@:2}" > "$1" 2>&1 &
    window_pid=$!
    pids+=($window_pid)
    window=$(timeout 60 xdotool search --sync --onlyvisible --all --pid $window_pid \
      --name '^TQ4710K MODBUS')
    [ -n "$window" ] || { fail "the installed window did not show: $(cat "$1")"; return 1; }
    window=${window%%$'\n'*}
    xdotool windowfocus --sync "$window"
    # Places below are the form's; the menu bar above it adds its height.
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
    menu=$((HEIGHT - 420))
    [ "$WIDTH" = 641 ] && ((menu >= 0 && menu < 80)) ||
      { fail "the installed window is ${WIDTH}x$HEIGHT, not the form's 641 wide plus a menu bar"; return 1; }
  }
  stop() { kill "$1" 2> /dev/null && wait "$1" 2> /dev/null; }

  [ ! -e "$config/comm.set" ] || fail "the user's folder holds comm.set before any save"
  start_sim first
  local log=$tmp/save.log
  if start_window "$log" --map "1=$devices/first"; then
    # Without comm.set the first start has opened the one port mapped, COM1, as if picked. Into
    # the port list's text (not its arrow), on to the rate list (first showing 9600): its last
    # entry, 38400; on to "保存设置".
    xdotool mousemove --window "$window" 78 $((25 + menu)) click 1
    xdotool key Tab Down Down Tab space
    local saved=$config/comm.set
    if wait_for 20 test -s "$saved" && cmp -s "$saved" <(printf '1,38400\r\n'); then
      pass "the installed window saved COM1 at 38400 baud into $saved"
    else
      fail "the installed window's save left [$(od -An -c "$saved" 2>&1)] in $saved, not 1,38400 CR LF;" \
        "it said: $(cat "$log")"
    fi
    local box
    box=$(timeout 20 xdotool search --sync --onlyvisible --all --pid $window_pid --name '^系统提示$')
    if [ -n "$box" ]; then
      xdotool windowfocus --sync "${box%%$'\n'*}" key Return
      wait_for 20 eval '! xdotool search --onlyvisible --all --pid $window_pid --name "^系统提示$" > /dev/null' ||
        fail "the save's message box did not close on Return"
    else
      fail "the installed window showed no message box after the save"
    fi
  fi
  stop "$window_pid"
  stop "$sim_pid"
  [ -e "$bin/comm.set" ] && fail "the window's save wrote $bin/comm.set"

  # Started again, the window opens COM1 at 38400 baud from the saved file: "单次" asks the
  # module, which hears the request only at that rate, and answers it.
  start_sim second
  log=$tmp/reread.log
  if start_window "$log" --map "1=$devices/second"; then
    xdotool mousemove --window "$window" 544 $((208 + menu)) click 1
    local heard=$devices/second.log
    if wait_for 20 grep -q 'tx query 7 ok .* 01 03 02 ' "$heard" &&
      grep -q 'rx query 8 ok - - 01 03 00 00 00 01 84 0A' "$heard"; then
      pass "started again, the installed window asked COM1 at 38400 baud, as saved"
    else
      fail "started again, the window's request did not reach the module at 38400 baud on COM1;" \
        "the module heard: $(cat "$heard"); the window said: $(cat "$log")"
    fi
  fi
  stop "$window_pid"
  stop "$sim_pid"
  unset DISPLAY
}
save_test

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
