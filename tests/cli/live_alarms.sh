#!/usr/bin/env bash
# watch's live view in a real terminal (a tmux pane) on the machine with limits: a row in alarm
# is bold red where there is colour, a fault shows FAULT instead of a number, and with NO_COLOR
# the words alone mark them.
#   live_alarms.sh CLI MACHINE.umockdev
set -uo pipefail
cli=$1 machine=$2
tmp=$(mktemp -d)
socket=
trap 'for s in "$tmp"/tmux-*; do tmux -S "$s" kill-server 2>/dev/null; done; rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/screen" ] && { echo "--- the screen:" >&2; cat -v "$tmp/screen" >&2; }
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
tmux_() { tmux -u -S "$socket" "$@"; }
isolated=
unshare -n true 2>/dev/null && isolated="unshare -n"

# show COLOUR: the live view in a fresh pane, NO_COLOR set where COLOUR is "no"; the screen
# with its escapes in $tmp/screen once the rows of the chip are there.
show() {
  socket=$tmp/tmux-$1
  local no_color=
  [ "$1" = no ] && no_color="NO_COLOR=1"
  tmux_ -f /dev/null new-session -d -x 160 -y 60 -e LANG=C.UTF-8 -e TERM=screen-256color \
    -e DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus \
    "env $no_color $isolated umockdev-run -d '$machine' -- '$cli' watch --interval 0.2; sleep 60" \
    || fail "no tmux session"
  for _ in $(seq 100); do
    tmux_ capture-pane -ep >"$tmp/screen"
    grep -q "CPU_FAN" "$tmp/screen" && grep -q "VRM" "$tmp/screen" && return 0
    sleep 0.1
  done
  fail "the live view shows no rows of the chip"
}
row() { grep -a "$1" "$tmp/screen" | head -1; }

show yes
row "VRM" | grep -q "97 °C ALARM" || fail "VRM shows no alarm"
row "VRM" | grep -q $'\e\\[[0-9;]*1[;m]' || fail "VRM is not bold"
row "VRM" | grep -q $'\e\\[[0-9;]*31m' || fail "VRM is not red"
row "System 2" | grep -q "FAULT" || fail "a fault shows no FAULT"
row "System 2" | grep -q -- "-128" && fail "a fault shows its number"
row "SYS_FAN1" | grep -q "FAULT" || fail "a fan's fault shows no FAULT"
row "3VSB" | grep -q $'\e\\[[0-9;]*31m' && fail "a row without alarm is red"

show no
grep -q $'\e\\[[0-9;]*31m' "$tmp/screen" && fail "colour with NO_COLOR"
row "VRM" | grep -q "97 °C ALARM" || fail "without colour, VRM shows no ALARM"
row "CPU_FAN" | grep -q "450 rpm ALARM" || fail "without colour, the fan shows no ALARM"
row "System 2" | grep -q "FAULT" || fail "without colour, a fault shows no FAULT"
echo "live view: alarms and faults marked, with colour and without"
