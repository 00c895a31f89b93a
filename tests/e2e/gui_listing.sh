#!/usr/bin/env bash
# Runs the real window on a fake machine and compares its category listing with the expected one.
#
#   gui_listing.sh APP MACHINE.umockdev EXPECTED
#
# Starts its own X server (Xvfb, on a display it picks), starts APP under umockdev-run, presses
# "Activate" and "Categ.", copies the text box through the clipboard and compares. Ends every
# process it started, by PID.
set -euo pipefail

app=$1
machine=$2
expected=$3

work=$(mktemp -d)
xvfb_pid=
run_pid=
app_pid=

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$run_pid" ] && { kill "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true; }
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "gui_listing: $*" >&2
  exit 1
}

# Xvfb writes the number of the free display it took to the descriptor given. -noreset: by
# default the server resets whenever its last client leaves (the window search below is one),
# and a window that connects during that reset may be turned away.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# umockdev's preload library comes before the sanitizer runtime in a sanitizer build.
# No GeoClue of the machine the tests run on may join the fake machine's listing.
DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus \
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  umockdev-run -d "$machine" -- "$app" >"$work/app.log" 2>&1 &
run_pid=$!

wid=
for _ in $(seq 200); do
  wid=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  kill -0 "$run_pid" 2>/dev/null || fail "the window did not start: $(cat "$work/app.log")
(display $DISPLAY; Xvfb $(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo ended); its log: $(cat "$work/xvfb.log"))"
  sleep 0.05
done
[ -n "$wid" ] || fail "no window appeared"
app_pid=$(xdotool getwindowpid "$wid" 2>/dev/null || true)

# The window manager and the task bar take the window's icon from _NET_WM_ICON.
# (Read whole first: grep -q ending early would make xprop fail on a closed pipe.)
icon=$(xprop -id "$wid" _NET_WM_ICON)
[[ $icon == "_NET_WM_ICON(CARDINAL) = "* ]] || fail "the window sets no icon: ${icon:0:200}"

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
click 264 54    # Activate
click 264 150   # Categ.
click 100 200   # the text box, for the keys
xdotool key --window "$wid" ctrl+a ctrl+c

text=
for _ in $(seq 100); do
  text=$(xclip -o -selection clipboard 2>/dev/null || true)
  [ -n "$text" ] && break
  sleep 0.05
done
[ -n "$text" ] || fail "the clipboard stayed empty: $(cat "$work/app.log")"

printf '%s\n' "$text" >"$work/actual"
if ! diff -u "$expected" "$work/actual"; then
  fail "the listing differs from $expected"
fi
