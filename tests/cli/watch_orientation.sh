#!/usr/bin/env bash
# watch follows the screen's orientation as a fake tablet is turned, lying flat between turns:
#   watch_orientation.sh CLI LIVE_TESTBED TABLET.umockdev
# The CSV log must give the words of each pose in order, and keep the last word while the
# tablet lies flat, as iio-sensor-proxy does.
set -uo pipefail
cli=$1 live_testbed=$2 machine=$3
tmp=$(mktemp -d)
tb_pid= watch_pid=
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$tb_pid" ] && kill "$tb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/log.csv" ] && { echo "--- the log:" >&2; cat "$tmp/log.csv" >&2; }
  exit 1
}

export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus
. "$(dirname "$0")/live_testbed.sh"
start_testbed
accel=/sys/devices/platform/80860F41:01/i2c-1/i2c-BOSC0200:00/iio:device0
pose() { # pose X Y Z: the chip's raw counts
  local axis value
  for axis in x y z; do
    value=$1; shift
    testbed set "$accel" "in_accel_${axis}_raw" "$value"
  done
}

# The chip is mounted turned: udev's matrix makes chip x the device's -y.
pose 1023 12 -30 # upright
UMOCKDEV_DIR=$dir LD_PRELOAD=libumockdev-preload.so.0 "$cli" watch --plain --interval 0.1 \
  --count 60 --csv "$tmp/log.csv" "$accel#accel" >"$tmp/out" 2>"$tmp/err" &
watch_pid=$!
sleep 1
pose -5 -1023 40 # on its right edge
sleep 1
pose 14 -20 -1023 # flat
sleep 1
pose -1020 -8 25 # upside down
wait "$watch_pid" || fail "watch exited $?: $(cat "$tmp/err")"
watch_pid=

words=$(awk -F, '$4 == "Orientation" { print $5 }' "$tmp/log.csv" | uniq | tr '\n' ' ')
[ "$words" = "normal left-up bottom-up " ] || fail "orientation went: $words"
grep -q 'Orientation' "$tmp/out" || fail "the lines name no orientation"
