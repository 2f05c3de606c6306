# The window's part of the Windows pass, sourced by wine_test.sh (its WORK, WINEPREFIX, DRIVE,
# SIM, CLI, WIN, SETUP, sim, run and check): the installer, the installed window under a real
# X display, the window through COM5, the Qt tests, the uninstaller.
echo "-- the window: installer, installed window, Qt tests under Wine with an X display (Xvfb)"
ARTEFACTS=$WIN/artefacts
mkdir -p "$ARTEFACTS"
Xvfb -displayfd 3 -nolisten tcp -ac -screen 0 1280x1024x24 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 300); do
  [ -s "$WORK/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(head -1 "$WORK/display")
unset QT_QPA_PLATFORM  # Windows' own platform plug-in, on the X display through Wine

wait_for() { # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

APP="$DRIVE/Program Files/TQ4710K"
APP_WIN='C:\Program Files\TQ4710K'
MENU="$DRIVE/ProgramData/Microsoft/Windows/Start Menu/Programs/TQ4710K"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TQ4710K'
# Sensor i + 1 at 18.00 + 0.75 i degrees, the last two below zero.
TEMPS=$(python3 -c 'print(",".join([f"{18 + 0.75 * i:.2f}" for i in range(22)] + ["-4.50", "-12.25"]))')

installer() {
  local size
  size=$(stat -c %s "$SETUP")
  ((size <= 20 * 1024 * 1024)) || { echo "the installer is $size bytes, above 20 MiB"; return 1; }
  run install 0 wine "$SETUP" /S || return 1
  local f
  for f in tq4710k.exe tq4710k-cli.exe qt.conf uninstall.exe Qt6Gui.dll plugins/platforms/qwindows.dll \
    translations/qtbase_zh_CN.qm \
    licenses/LGPL-3.0-only.txt; do
    [ -f "$APP/$f" ] || { echo "not installed: $f"; return 1; }
  done
  [ -f "$MENU/TQ4710K.lnk" ] || { echo "no Start-menu entry"; return 1; }
  wine reg query "$UNINSTALL_KEY" /v DisplayVersion >"$WORK/reg.out" 2>&1 &&
    grep -q "$(sed -n 's/^project(tq4710k VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" "$WORK/reg.out"
}
check "the installer: silent install into Program Files, Start menu, uninstall entry" installer

installed_window() {
  # comm.set beside the program names COM5 (the install folder takes files under Wine).
  printf '5,19200\r\n' >"$APP/comm.set"
  wine "$APP_WIN\\tq4710k.exe" >"$WORK/window.out" 2>"$WORK/window.err" &
  local pid=$! window
  PIDS+=($pid)
  window=$(timeout 120 xdotool search --sync --onlyvisible --name '^TQ4710K MODBUS') || {
    echo "the installed window did not show: $(cat "$WORK/window.err")"
    return 1
  }
  window=${window%%$'\n'*}
  # The operator's steps: 数据长度 24, then 循环 (the places are the form's, below the menu
  # bar; Xvfb has no window manager, so the window has no frame of its own).
  local WIDTH HEIGHT menu polls
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  menu=$((HEIGHT - 420))
  xdotool mousemove --window "$window" 600 $((80 + menu)) click 1
  sleep 0.5
  xdotool key ctrl+a
  xdotool type 24
  xdotool mousemove --window "$window" 544 $((252 + menu)) click 1
  # The simulator on COM5 answers the window's queries of 24 registers.
  polls() { grep -c ' rx query 8 ok - - 01 03 00 00 00 18 45 C0' "$WORK/com5.log" 2>/dev/null; }
  wait_for 60 eval '[ "$(polls)" -ge 3 ]' || {
    echo "the installed window did not poll COM5: $(tail -3 "$WORK/com5.log")"
    return 1
  }
  sleep 1  # a picture of a window that has drawn its last reply
  xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$ARTEFACTS/installed-window.png"
  [ -s "$ARTEFACTS/installed-window.png" ] || { echo "no picture"; return 1; }
  xdotool windowclose "$window" 2>/dev/null || true
  wine taskkill /IM tq4710k.exe >/dev/null 2>&1 || true
  wait_for 60 eval '! kill -0 $pid 2>/dev/null' || { echo "the window did not end"; return 1; }
}
# COM5 again, with fixed temperatures and a log of what the module heard.
sim 5 --seed 11 --temps "$TEMPS" --log "$WORK/com5.log"
check "the installed window polls COM5 of comm.set (artefacts/installed-window.png)" installed_window

window_com() {
  # The window's own code through COM5, with the installed DLLs, plug-ins and qt.conf: the
  # test program in a copy of the installed folder, with QtTest's DLL beside it.
  local dir="$DRIVE/窗口 测试"
  rm -rf "$dir"
  cp -r "$APP" "$dir"
  rm -f "$dir/comm.set"
  cp "$WIN/tests/qt/tst_window_com.exe" "$QT_DLLS/Qt6Test.dll" "$dir/"
  mkdir -p "$DRIVE/序列号 文件"
  run window-com 0 env QTEST_FUNCTION_TIMEOUT=900000 TQ_WINDOW_COM=5 TQ_WINDOW_TEMPS="$TEMPS" \
    TQ_WINDOW_SN_FILE='C:\序列号 文件\传感器.txt' TQ_WINDOW_SHOT='C:\window-com.png' \
    wine "C:\\窗口 测试\\tst_window_com.exe" -o 'C:\window-com.txt,txt' || {
    cat "$DRIVE/window-com.txt"
    return 1
  }
  grep -q '^PASS   : TestWindowCom::pollReadAndSaveThroughTheComPort' "$DRIVE/window-com.txt" || {
    cat "$DRIVE/window-com.txt"
    return 1
  }
  cp "$DRIVE/window-com.png" "$ARTEFACTS/window-polling-com5.png"
  # The same 24 serial numbers as the Linux tool reads from that module.
  run read-com5 0 "$CLI_LINUX" --records "$WORK/records.db" \
    -p "$(readlink "$WINEPREFIX/dosdevices/com5")" read-sn -o "$WORK/com5.txt" &&
    cmp "$WORK/com5.txt" "$DRIVE/序列号 文件/传感器.txt"
}

qt_tests() {
  local t ok=0
  for t in "$WIN"/tests/qt/tst_*.exe; do
    [ "$(basename "$t")" = tst_window_com.exe ] && continue
    local name
    name=$(basename "$t" .exe)
    if wine "$t" -o "Z:${WORK//\//\\}\\$name.txt,txt" >/dev/null 2>&1 &&
      grep -q '^Totals: .* 0 failed' "$WORK/$name.txt"; then
      :
    else
      echo "$name:"
      grep -E '^(FAIL|Totals)' -A2 "$WORK/$name.txt" 2>/dev/null | head -20
      ok=1
    fi
  done
  return $ok
}

uninstaller() {
  wine "$APP_WIN\\uninstall.exe" /S >/dev/null 2>&1 || return 1
  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  wait_for 120 test ! -e "$APP/uninstall.exe" || { echo "uninstall.exe is still there"; return 1; }
  wait_for 60 test ! -e "$MENU/TQ4710K.lnk" || { echo "the Start-menu entry is still there"; return 1; }
  local left
  left=$(cd "$APP" && find . -type f | sort | tr '\n' ' ')
  # The settings stay (comm.set, the window's tq4710k.ini, its records): nothing of the package.
  for f in $left; do
    case $f in
      ./comm.set | ./tq4710k.ini | ./records.db*) ;;
      *)
        echo "left after uninstalling: $f"
        return 1
        ;;
    esac
  done
  [ -f "$APP/comm.set" ] || { echo "the settings went with the program"; return 1; }
  ! wine reg query "$UNINSTALL_KEY" >/dev/null 2>&1
}

QT_DLLS=$(grep -E '^TQ_QT_PREFIX:' "$WIN/CMakeCache.txt" | cut -d= -f2-)/bin
check "the window through COM5: 24 registers polled and shown, 24 serial numbers saved" window_com
# The Qt tests in the build folder: Qt's DLLs and the compiler's runtime on Wine's PATH.
WINEPATH="$(winepath -w "$QT_DLLS");$(winepath -w "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
check "the Qt tests of the Windows build" qt_tests
unset WINEPATH
check "the uninstaller: every installed file, the entry and the key gone, the settings kept" uninstaller
