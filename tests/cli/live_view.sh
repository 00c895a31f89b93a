#!/usr/bin/env bash
# watch's live view in a real terminal (a tmux pane) on a fake laptop whose values change:
#   live_view.sh CLI LIVE_TESTBED MACHINE.umockdev ADDED.umockdev COLSxLINES OTHER_COLSxLINES KEY
# The screen holds no wrapped line and fits the pane, values change in place without the
# screen scrolling, a sensor added to the machine appears as a row, a resize to the other size
# redraws to its width, and KEY (q, or C-c for SIGINT) restores the shell's screen and exits 0.
set -uo pipefail
cli=$1 live_testbed=$2 machine=$3 added=$4 size=$5 other=$6 key=$7
cols=${size%x*} lines=${size#*x} other_cols=${other%x*} other_lines=${other#*x}
. "$(dirname "$0")/live_testbed.sh"
pane_test " ($size)"
start_testbed

# A laptop without location services: where it may, the program runs without the network,
# so that no gpsd of this machine answers it.
tmux_ -f /dev/null new-session -d -x "$cols" -y "$lines" \
  -e LANG=C.UTF-8 -e TERM=screen -e TZ=CET-1 -e UMOCKDEV_DIR="$dir" -e ASAN_OPTIONS="$ASAN_OPTIONS" \
  "echo shell-before; LD_PRELOAD=libumockdev-preload.so.0 $isolated '$cli' watch --interval 0.2; \
   echo \"exit=\$?\"; sleep 60" || fail "no tmux session"
tmux_ set-option -g history-limit 1000 >/dev/null

has() { grep -qF -- "$1" "$tmp/screen"; }
lacks() { ! grep -qF -- "$1" "$tmp/screen"; }

# Every line fits in `width` columns, and none was wrapped onto the next.
fits() {
  local width=$1
  local widest
  widest=$(wc -L <"$tmp/screen")
  [ "$widest" -le "$width" ] || fail "a line of $widest columns in $width"
  [ "$(tmux_ capture-pane -pJ | wc -l)" = "$(wc -l <"$tmp/screen")" ] || fail "a wrapped line"
  [ "$(tmux_ display-message -p '#{history_size}')" = 0 ] || fail "the screen scrolled"
}

header_fits() { head -n2 "$tmp/screen" | tail -n1 | grep -q "^SENSOR"; }
# The accelerometer's thermometer: the row labelled temp, under the heading bmc150_accel.
temp_row() { grep -n -A6 "^bmc150_accel$" "$tmp/screen" | grep -E "^[0-9]+-temp " | cut -d- -f1; }
# seek TEST: from the top, moves the selection down a row at a time until TEST holds on the
# screen: the table scrolls to follow it.
seek() {
  tmux_ send-keys Home
  for _ in $(seq 80); do
    sleep 0.05
    capture
    eval "$1" && return 0
    tmux_ send-keys Down
  done
  return 1
}
until_screen 10 header_fits || fail "no table"
seek '[ -n "$(temp_row)" ]' || fail "no row of bmc150_accel temp"
cp "$tmp/screen" "$tmp/first"
fits "$cols"
has "SENSOR" && has "bmc150_accel" || fail "no rows"
lacks "/sys/devices" || fail "unique ids shown without --ids"
# What it saw is headed as what it saw, not as a chip's limits; the time is the local one.
head -n2 "$tmp/screen" | tail -n1 | grep -qE "VALUE +LOWEST +HIGHEST +AVERAGE" \
  || fail "no LOWEST HIGHEST AVERAGE"
lacks "MIN" && lacks "MAX" || fail "MIN or MAX in the header"
head -n1 "$tmp/screen" | grep -qE "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} CET$" \
  || fail "no local time with its zone in the title"
# The screen was captured a moment ago, perhaps in the minute before this one.
now=$(TZ=CET-1 date +%H:%M) before=$(TZ=CET-1 date -d '1 minute ago' +%H:%M)
head -n1 "$tmp/screen" | grep -qE " ($before|$now):" || fail "not the local time"

# The temperature's row stays where it is while its value changes.
row=$(temp_row)
sed -n "${row}p" "$tmp/screen" | grep -q "20 °C" || fail "no 20 °C"
title=$(head -n1 "$tmp/screen")
syspath=/sys/devices/pci0000:00/0000:00:15.0/i2c_designware.0/i2c-1/i2c-BOSC0200:00/iio:device8
testbed set "$syspath" in_temp_raw 10
changed() { sed -n "${row}p" "$tmp/screen" | grep -q "28 °C"; }
until_screen 10 changed || fail "the value did not change in place in line $row of
$(cat "$tmp/first")"
until_screen 5 eval '[ "$(head -n1 "$tmp/screen")" != "$title" ]' || fail "the time did not change"
sed -n "${row}p" "$tmp/screen" | grep -qE "28 °C +20 °C +28 °C" || fail "no minimum and maximum"
fits "$cols"

# r starts the statistics again; space pauses and resumes.
tmux_ send-keys r
reset() { sed -n "${row}p" "$tmp/screen" | grep -qE "28 °C +28 °C +28 °C +28 °C"; }
until_screen 10 reset || fail "r did not reset the statistics"
tmux_ send-keys Space
until_screen 10 eval 'head -n1 "$tmp/screen" | grep -q "(paused)"' || fail "space did not pause"
tmux_ send-keys Space
until_screen 10 eval '! head -n1 "$tmp/screen" | grep -q "(paused)"' || fail "space did not resume"

# Headings in colour, where the terminal has it.
tmux_ capture-pane -ep | grep "bmc150_accel" | grep -q $'\e\[[0-9;]*36m' || fail "no colour"

# A table taller than the screen scrolls to its end and back.
if has "lines 1-"; then
  tmux_ send-keys End
  until_screen 10 has BAT0 || fail "End did not scroll"
  lacks "accel_3d" || fail "End did not scroll past the first rows"
  tmux_ send-keys Home
  until_screen 10 has "accel_3d" || fail "Home did not scroll back"
fi

# A sensor plugged in appears as a row, and the status line says so.
testbed add "$added"
until_screen 10 eval 'grep -q "+ bmp280 pressure appeared" "$tmp/screen"' \
  || fail "no note of the new sensor"
seek 'grep -A2 "^bmp280$" "$tmp/screen" | grep -q "^pressure "' || fail "the added sensor is no row"
grep "^pressure " "$tmp/screen" | grep -q "1007 hPa" || fail "no pressure in hPa"
# The selected row whole below the table: here the pressure's, when the selection is on it.
until_screen 10 eval '! grep -q "appeared" "$tmp/screen"' || fail "the note stays"
seek 'tail -n4 "$tmp/screen" | grep -q "^bmp280 pressure Pressure: 1007 hPa"' \
  || fail "no detail of the selected row"
fits "$cols"

# A resize redraws to the new width.
tmux_ resize-window -x "$other_cols" -y "$other_lines"
wide() { [ "$(wc -L <"$tmp/screen")" -gt $((cols < other_cols ? cols : other_cols)) ]; }
if [ "$other_cols" -gt "$cols" ]; then
  until_screen 10 eval 'wide && has RECENT' || fail "not redrawn to $other_cols columns"
else
  until_screen 10 eval 'header_fits && lacks RECENT' || fail "not redrawn to $other_cols columns"
fi
fits "$other_cols"

# Quitting gives the shell's screen back as it was.
tmux_ send-keys "$key"
until_screen 10 has "exit=" || fail "$key did not end watch"
has "exit=0" || fail "$key: $(grep exit= "$tmp/screen")"
has "shell-before" || fail "the shell's screen is not restored"
lacks "SENSOR" || fail "the table stayed on the screen"
exit 0
