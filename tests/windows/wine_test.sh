#!/usr/bin/env bash
# The Windows pass: the programs of the Windows build (scripts/bootstrap-windows) under Wine, in
# a Wine prefix of this run's own.
#   tests/windows/wine_test.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR [ZIP [INSTALLER]]]]
# - the core unit tests (tq_core_tests.exe);
# - tq4710k-cli.exe against the Linux simulator through Wine's serial port: in the prefix,
#   dosdevices/comN is a link to the simulator's pseudo-terminal (tq4710k-sim --link), so that
#   "-p COM5" opens it as Windows opens a COM port. Polling, the production example (24 serial
#   numbers read from one module into a file in a folder with Chinese characters, written into
#   another, read back and compared), a device that vanishes mid-reading, --simulate (the module
#   inside the process), comm.set beside the .exe in a Chinese folder, and the Chinese texts as
#   UTF-8 bytes on a redirected stream and as characters in Wine's console; with the window's
#   build, the production records that tool kept on Windows (SQLite);
# - the zip of scripts/package-windows, when given: its files, and its .exe runs;
# - the installer, when given, with a real X display (Xvfb): installed silently; the installed
#   window starts on the COM port of comm.set (a picture of it is kept in
#   WINDOWS_BUILD_DIR/artefacts/) and holds that port; the window (tst_window_com.exe run with
#   the installed DLLs and plug-ins) polls 24 registers through COM5 and shows the simulator's
#   --temps, reads the 24 serial numbers and saves them into a folder with Chinese characters;
#   the Qt tests of the Windows build (their results through -o FILE,txt: QtTest under Wine
#   writes nothing to a pipe); the uninstaller removes every installed file, the Start-menu
#   entry and the registry key, and leaves the settings.
set -euo pipefail
cd "$(dirname "$0")/../.."
WIN=$(realpath "${1:-build-win}")
LINUX=$(realpath "${2:-build}")
ZIP=${3:-}
SETUP=${4:-}

WORK=$(mktemp -d /tmp/tq-wine.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine: nothing asks to install them
export LC_ALL=C.UTF-8  # Wine turns the command line's bytes into UTF-16 by the locale
unset TQ4710K_MAP
# The records of this run, never in a default configuration folder.
export TQ4710K_RECORDS="Z:${WORK//\//\\}\\records-win.db"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: runs a step, counts it
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

start=$(date +%s)
mkdir -p "$WINEPREFIX"
# One server for the whole run; what it reports (it lists its objects when a serial device
# vanishes under it) goes to a file, not into the test's output.
wineserver -p 2>"$WORK/wineserver.log"
wine wineboot -i >/dev/null 2>&1
echo "-- Wine prefix ready ($(($(date +%s) - start)) s)"
DRIVE=$WINEPREFIX/drive_c
SIM=$LINUX/bin/tq4710k-sim
CLI_LINUX=$LINUX/bin/tq4710k-cli
CLI="$WIN/bin/tq4710k-cli.exe"

# sim N ARGS...: the simulator on COMn of the prefix; waits until its link is there.
sim() {
  local n=$1
  shift
  local link=$WINEPREFIX/dosdevices/com$n
  rm -f "$link"
  "$SIM" --link "$link" "$@" >"$WORK/sim$n.out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    [ -L "$link" ] && return 0
    sleep 0.05
  done
  echo "simulator on COM$n did not start: $(cat "$WORK/sim$n.out")"
  return 1
}

# run NAME EXPECTED_EXIT COMMAND...: output in $WORK/NAME.out and .err
run() {
  local name=$1 want=$2
  shift 2
  local got=0
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" || got=$?
  if [ "$got" != "$want" ]; then
    echo "$name: exit $got, expected $want; stderr:"
    cat "$WORK/$name.err"
    return 1
  fi
}

# The values of sensors 1..24 on one line, as poll prints them.
is_poll_line() {
  grep -Eq '^1:-?[0-9]+\.[0-9]{2}( [0-9]+:-?[0-9]+\.[0-9]{2}){23}$' "$1" && [ "$(wc -l <"$1")" = 1 ]
}

echo "-- core unit tests under Wine"
check core-tests wine "$WIN/tests/tq_core_tests.exe" --gtest_brief=1

echo "-- tq4710k-cli.exe against the simulator through Wine's serial port"
sim 5 --seed 11
sim 6 --seed 22
sim 7 --seed 33 --vanish-after-requests 5

poll_com5() {
  run poll 0 wine "$CLI" -p COM5 poll --count 24 && is_poll_line "$WORK/poll.out"
}
check "poll --count 24 on COM5" poll_com5

FOLDER="温度模块 生产"
mkdir -p "$DRIVE/$FOLDER"
production() {
  # The same module read by the Linux tool: the file must be the same bytes.
  run read-linux 0 "$CLI_LINUX" --records "$WORK/records.db" -p "$(readlink "$WINEPREFIX/dosdevices/com5")" \
    read-sn -o "$WORK/linux.txt" || return 1
  run read 0 wine "$CLI" -p COM5 read-sn -o "C:\\$FOLDER\\bench.txt" || return 1
  [ "$(wc -l <"$WORK/read.out")" = 24 ] || { echo "read-sn: $(wc -l <"$WORK/read.out") lines"; return 1; }
  cmp "$WORK/linux.txt" "$DRIVE/$FOLDER/bench.txt" || return 1
  cmp "$WORK/read-linux.out" "$WORK/read.out" || return 1
  run write 0 wine "$CLI" -p COM6 write-sn -i "C:\\$FOLDER\\bench.txt" || return 1
  [ "$(wc -l <"$WORK/write.out")" = 24 ] || { echo "write-sn: $(wc -l <"$WORK/write.out") lines"; return 1; }
  run check 0 wine "$CLI" -p COM6 read-sn || return 1
  cmp "$WORK/read.out" "$WORK/check.out"
}
check "production: 24 serial numbers from COM5 into COM6, read back" production

records() {
  # The runs above are recorded on Windows too (SQLite): the writing, each position's serial
  # number as written into COM6.
  [ -z "$SETUP" ] && return 0  # a build without the window has no record store
  run records 0 wine "$CLI" records --csv || return 1
  [ "$(grep -c ',COM6,.*,write-sn,.*,done,' "$WORK/records.out")" = 24 ] || {
    echo "records: $(grep -c ',write-sn,' "$WORK/records.out") write-sn rows"
    head -3 "$WORK/records.out"
    return 1
  }
  local k=0 sn
  while read -r sn; do
    k=$((k + 1))
    grep -q ",COM6,.*,write-sn,.*,$k,$sn," "$WORK/records.out" || {
      echo "position $k: $sn not recorded:"
      grep ',write-sn,' "$WORK/records.out" | grep ",$k," | head -3
      sed -n "${k}p" "$WORK/read.out" | od -c | head -3
      return 1
    }
  done < <(sed -n 's/^[0-9A-F]*: *//p' "$WORK/read.out")  # 0A: for position 10
}
check "the production records on Windows: the 24 positions written into COM6" records

vanishing() {
  # A pause between requests, so that the simulator sees its fifth answer read and goes.
  run vanish 3 wine "$CLI" -p COM7 --gap 30000 read-sn -o 'C:\vanished.txt' || return 1
  grep -q "position 6: the device COM7 went away: COM7: device gone" "$WORK/vanish.err" || {
    cat "$WORK/vanish.err"
    return 1
  }
  [ "$(wc -l <"$WORK/vanish.out")" = 5 ] && [ ! -e "$DRIVE/vanished.txt" ]
}
check "a device that vanishes mid-reading: exit 3, nothing written" vanishing

simulated() {
  run simulate-poll 0 wine "$CLI" --simulate poll --count 24 && is_poll_line "$WORK/simulate-poll.out" &&
    run simulate-read 0 wine "$CLI" --simulate read-sn --count 3 &&
    [ "$(wc -l <"$WORK/simulate-read.out")" = 3 ]
}
check "--simulate: the module inside the process" simulated

program_folder() {
  # comm.set beside the .exe in a folder with Chinese characters names the port: no -p.
  local dir="$DRIVE/$FOLDER/程序"
  mkdir -p "$dir"
  cp "$CLI" "$dir/"
  printf '5,19200\r\n' >"$dir/comm.set"
  run beside 0 wine "C:\\$FOLDER\\程序\\tq4710k-cli.exe" poll --count 24 &&
    is_poll_line "$WORK/beside.out" &&
    run beside-help 0 wine "C:\\$FOLDER\\程序\\tq4710k-cli.exe" --help &&
    grep -qF "C:/$FOLDER/程序" "$WORK/beside-help.out"
}
check "comm.set beside the .exe in a Chinese folder" program_folder

texts() {
  # The window's Chinese message, redirected: the same UTF-8 bytes as the Linux tool's.
  run text-linux 2 "$CLI_LINUX" --simulate poll --count 25 &&
    run text 2 wine "$CLI" --simulate poll --count 25 &&
    cmp "$WORK/text-linux.err" "$WORK/text.err" || return 1
  # In Wine's console (a pseudo-terminal as its screen): the characters, not their bytes.
  script -qec "wine '$CLI' --simulate poll --count 25" /dev/null >"$WORK/console.out" 2>&1 || true
  python3 - "$WORK/console.out" "$WORK/text-linux.err" <<'PY'
import re, sys
shown = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", open(sys.argv[1], "rb").read().decode("utf-8", "replace"))
want = open(sys.argv[2], "rb").read().decode("utf-8").split(": ")[-1].strip()
sys.exit(0 if want in shown else f"console shows {shown!r}")
PY
}
check "Chinese texts: UTF-8 when redirected, characters in the console" texts

if [ -n "$ZIP" ]; then
  echo "-- the Windows package"
  package() {
    unzip -q "$ZIP" -d "$DRIVE/unpacked" || return 1
    local dir
    dir=$(echo "$DRIVE"/unpacked/tq4710k-*-windows-x64)
    [ -f "$dir/README.txt" ] && [ -f "$dir/LICENSE.txt" ] || return 1
    if [ -n "$SETUP" ]; then
      local f
      for f in tq4710k.exe qt.conf Qt6Core.dll Qt6Widgets.dll Qt6SerialPort.dll Qt6Charts.dll \
        plugins/platforms/qwindows.dll plugins/styles/qwindowsvistastyle.dll translations/qtbase_zh_CN.qm \
        licenses/LGPL-3.0-only.txt licenses/SOURCES.txt licenses/pcre2.LICENCE.txt; do
        [ -f "$dir/$f" ] || { echo "the zip has no $f"; return 1; }
      done
      grep -q 'qt6-base 6.4.2' "$dir/licenses/SOURCES.txt" || return 1
    fi
    grep -q $'\r$' "$dir/README.txt" || { echo "README.txt without CR LF"; return 1; }
    run packaged 0 wine "$dir/tq4710k-cli.exe" --version &&
      grep -qx "tq4710k-cli $(sed -n 's/^project(tq4710k VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
        "$WORK/packaged.out"
  }
  check "the zip: the programs, README.txt, LICENSE.txt (the DLLs, plug-ins, licences)" package
fi

if [ -n "$SETUP" ]; then
  # shellcheck source=tests/windows/window_test.sh
  source tests/windows/window_test.sh
fi

echo "$passed passed, $failed failed"
((failed == 0))
