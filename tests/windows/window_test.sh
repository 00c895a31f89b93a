#!/usr/bin/env bash
# The Win32 window under Wine and an X server, driven as a person would: xdotool clicks and
# keys, the clipboard (xclip) to read the memo, window_probe.exe to read what X cannot see.
#
#   window_test.sh BUILD_DIR [SCREENSHOT.png]
#
# Needs DISPLAY and WINEPREFIX set, and a wineserver for that prefix. The first part runs with
# Wine as it is (no Sensor API), the second with the fake Sensor API server registered.
set -u
build=$(readlink -f "$1")
screenshot=${2:-}
here=$(dirname "$(readlink -f "$0")")
data=$here/../data
exe=$build/app/win32/sensorscope.exe
probe=$build/tests/windows/window_probe.exe
server_dll=$build/tests/windows/fake_sensorapi.dll
clsid_key='HKCR\CLSID\{77A1C827-FCD2-4689-8915-9D613CC5FA3E}'

passed=0
failed=0
app_pid=
form=

check() {
  local name=$1
  shift
  if "$@"; then
    echo "[ OK ] $name"
    passed=$((passed + 1))
  else
    echo "[FAIL] $name"
    failed=$((failed + 1))
  fi
}

window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

wait_for() {
  local i id
  for i in $(seq 100); do
    id=$(window_id "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

wait_gone() {
  local i
  for i in $(seq 100); do
    [ -z "$(window_id "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}

probe() { wine "$probe" "$1" 2>/dev/null | tr -d '\r'; }

# Centre of a button of the form resource, at 96 DPI.
button_xy() {
  case $1 in
    Activate) echo "264 54" ;;
    Deactivate) echo "264 94" ;;
    Categ.) echo "264 150" ;;
    Props.) echo "264 238" ;;
  esac
}

click() {
  # shellcheck disable=SC2046
  xdotool mousemove --window "$form" $(button_xy "$1") click 1
  sleep 0.3
}

memo_text() {
  xdotool mousemove --window "$form" 100 200 click 1 key ctrl+a key ctrl+c
  sleep 0.5
  xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null
  echo # the memo's last line has no line end; the listing's has
}

start_app() {
  wine "$exe" >/dev/null 2>&1 &
  app_pid=$!
  form=$(wait_for Form1)
}

app_running() { kill -0 "$app_pid" 2>/dev/null; }

close_app() {
  xdotool mousemove --window "$form" 100 200 key alt+F4
  local i
  for i in $(seq 100); do
    app_running || { wait "$app_pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill "$app_pid" 2>/dev/null
  return 1
}

client_size_is() { probe Form1 | grep -qx "client $1"; }
x_size_is() {
  # Without a window manager the X window of a Wine window is its client area.
  local geometry
  geometry=$(xwininfo -id "$form" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [ "$geometry" = "$1" ]
}
report_says() {
  local seen
  seen=$(probe sensorscope)
  grep -qxF "child Static $1" <<<"$seen" && [ "$(grep -c '^child Button' <<<"$seen")" -eq 1 ]
}
report_shown() { wait_for sensorscope >/dev/null; }
dismiss_report() {
  local box
  box=$(window_id sensorscope)
  [ -n "$box" ] && xdotool mousemove --window "$box" 10 10 key Return
  wait_gone sensorscope
}
press_space_on_form() { xdotool mousemove --window "$form" 300 400 key space; }
same_as() { cmp -s - "$1"; }

echo "-- Wine without a Sensor API"
wine reg delete "$clsid_key" /f /reg:32 >/dev/null 2>&1
start_app
check "the window opens with the caption Form1" test -n "$form"
check "its client area is 320x455 (GetClientRect)" client_size_is 320x455
check "its X window is 320x455 (xwininfo)" x_size_is 320x455
click Activate
check "Activate shows the exception report" report_shown
check "the report names the HRESULT and has one OK button" \
  report_says "Windows Sensor API unavailable (CoCreateInstance: 0x80040154)"
check "OK closes the report" dismiss_report
# Wine shows the form again a moment after the report has gone: wait up to 10 s for it.
check "the window lives on" eval 'app_running && wait_for Form1 >/dev/null'
press_space_on_form
check "the focus is back on Activate: Space reports again" report_shown
dismiss_report
check "closing the window ends the program" close_app

echo "-- Wine with the fake Sensor API server registered"
wine reg add "$clsid_key\\InprocServer32" /ve /d "$(winepath -w "$server_dll")" /f /reg:32 >/dev/null 2>&1
wine reg add "$clsid_key\\InprocServer32" /v ThreadingModel /d Apartment /f /reg:32 >/dev/null 2>&1
start_app
click Props.
if [ -n "$screenshot" ]; then
  xdotool mousemove 0 0
  import -window "$form" "$screenshot" 2>/dev/null
  check "a screenshot of the window after Props." test -s "$screenshot"
fi
check "Props. fills the memo with the 79 lines (read through the clipboard)" \
  eval 'memo_text | same_as "$data/props.txt"'
click Activate
click Categ.
check "Categ. lists the sensors the Sensor API reports" \
  eval 'memo_text | same_as "$here/categ_fake_sensors.txt"'
check "closing the window ends the program" close_app
wine reg delete "$clsid_key" /f /reg:32 >/dev/null 2>&1

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
