#!/usr/bin/env bash
# show in a real terminal (a tmux pane) of COLS columns: extra readings are packed to the
# terminal's width, each whole, so that no line wraps (a narrow terminal would break one inside
# a word) and a wide one is used beyond 80 columns.
#   show_width.sh CLI MACHINE.umockdev COLS
set -uo pipefail
cli=$1 machine=$2 cols=$3
tmp=$(mktemp -d)
socket=$tmp/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL ($(basename "$machine") $cols columns): $*" >&2
  [ -f "$tmp/screen" ] && { echo "--- the screen:" >&2; cat "$tmp/screen" >&2; }
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
tmux_() { tmux -u -S "$socket" "$@"; }
isolated=
unshare -n true 2>/dev/null && isolated="unshare -n"
# Tall enough for the whole of show: nothing scrolls off.
tmux_ -f /dev/null new-session -d -x "$cols" -y 200 -e LANG=C.UTF-8 -e TERM=screen \
  -e DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus \
  "$isolated umockdev-run -d '$machine' -- '$cli' show; echo SHOWN \$?; sleep 60" \
  || fail "no tmux session"
for _ in $(seq 100); do
  tmux_ capture-pane -p >"$tmp/screen"
  grep -q '^SHOWN' "$tmp/screen" && break
  sleep 0.1
done
grep -q '^SHOWN 0$' "$tmp/screen" || fail "show did not end well within 10 s"
# A line the terminal wrapped joins its next one in a capture with -J.
[ "$(tmux_ capture-pane -pJ | wc -l)" = "$(wc -l <"$tmp/screen")" ] || fail "a wrapped line"
widest=$(wc -L <"$tmp/screen")
[ "$widest" -le "$cols" ] || fail "a line of $widest columns"
if [ "$cols" -gt 100 ]; then
  [ "$widest" -gt 80 ] || fail "the width beyond 80 columns unused"
fi
echo "show in $cols columns on $(basename "$machine"): no line wraps, $widest columns used"
