#!/usr/bin/env bash
# sensorscope beside iio-sensor-proxy, the desktop's reader of the same sensors, on the fake
# tablet turned to each pose:
#   peer_orientation.sh CLI IIO_SENSOR_PROXY MONITOR_SENSOR TABLET.umockdev
# For each of the four edges up and lying flat, both give the same orientation word; for raw
# proximity counts on both sides of the near level and its margin, the same near or far.
# iio-sensor-proxy runs on a private system bus, as the fake machine's only service.
set -uo pipefail
cli=$1 proxy=$2 monitor=$3 machine=$4
tmp=$(mktemp -d)
bus_pid=
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$tmp/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=$tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="net.hadess.SensorProxy"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$tmp/bus.conf" --print-address=3 --print-pid=4 --fork \
  3>"$tmp/address" 4>"$tmp/pid" || { echo "SKIP: no private bus" >&2; exit 77; }
bus_pid=$(cat "$tmp/pid")
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$tmp/address")
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

accel=/sys/devices/platform/80860F41:01/i2c-1/i2c-BOSC0200:00/iio:device0
prox=/sys/devices/platform/80860F41:02/i2c-2/i2c-LTER0501:00/iio:device2

# The tablet with `attribute` of the device at `path` set to `value`, for each triple given.
variant() { # variant OUT PATH ATTRIBUTE VALUE [PATH ATTRIBUTE VALUE...]
  local out=$1; shift
  cp "$machine" "$out"
  while [ $# -ge 3 ]; do
    awk -v p="P: ${1#/sys}" -v a="A: $2=" -v v="$3" '
      /^P: / { inside = ($0 == p) }
      inside && index($0, a) == 1 { $0 = a v "\\n" }
      { print }' "$out" >"$out.new" && mv "$out.new" "$out"
    shift 3
  done
}

# What monitor-sensor says last of the accelerometer's orientation, or of near.
peer() { # peer MACHINE orientation|near
  umockdev-run -d "$1" -- bash -c '"$0" & p=$!; timeout 3 "$1"; kill $p; wait $p' \
    "$proxy" "$monitor" >"$tmp/peer.out" 2>"$tmp/peer.err"
  case $2 in
    orientation) sed -n 's/.*accelerometer (orientation: \([a-z-]*\)).*/\1/p;
      s/.*Accelerometer orientation changed: \([a-z-]*\).*/\1/p' "$tmp/peer.out" | tail -n 1 ;;
    near) sed -n 's/.*proximity sensor (near: \([01]\)).*/\1/p;
      s/.*Proximity value changed: \([01]\).*/\1/p' "$tmp/peer.out" | tail -n 1 |
      sed 's/1/yes/; s/0/no/' ;;
  esac
}

ours() { # ours MACHINE ID READING
  umockdev-run -d "$1" -- "$cli" show --json "$2" |
    jq -r --arg name "$3" '.[0].properties[] | select(.name == $name) | .text'
}

# The reading's last word after a few readings: iio-sensor-proxy polls, and its near level's
# margin depends on the raw value read before.
ours_polled() { # ours_polled MACHINE ID READING
  umockdev-run -d "$1" -- "$cli" watch --plain --count 4 --interval 0.1 --csv "$tmp/log.csv" \
    "$2" >/dev/null || return
  awk -F, -v r="$3" '$4 == r { w = $5 } END { print w }' "$tmp/log.csv"
}

# The chip is mounted turned; udev's hwdb matrix (which both read) undoes it.
while read -r pose x y z; do
  variant "$tmp/pose.umockdev" "$accel" in_accel_x_raw "$x" "$accel" in_accel_y_raw "$y" \
    "$accel" in_accel_z_raw "$z"
  theirs=$(peer "$tmp/pose.umockdev" orientation)
  mine=$(ours "$tmp/pose.umockdev" "$accel#accel" Orientation)
  [ -n "$theirs" ] || fail "$pose: iio-sensor-proxy said nothing: $(cat "$tmp/peer.err")"
  [ "$mine" = "$theirs" ] || fail "$pose: sensorscope says $mine, iio-sensor-proxy $theirs"
  echo "$pose: $mine"
done <<POSES
upright 1023 12 -30
upside-down -1020 -8 25
right-edge -5 -1023 40
left-edge 9 1019 -33
flat 14 -20 -1023
POSES

# PROXIMITY_NEAR_LEVEL=100: near above 110 after a reading at or below the level, above 90
# after one above it; a steady 105 turns near on the second reading.
for raw in 50 95 100 105 111 150; do
  variant "$tmp/near.umockdev" "$prox" in_proximity_raw "$raw"
  theirs=$(peer "$tmp/near.umockdev" near)
  mine=$(ours_polled "$tmp/near.umockdev" "$prox#proximity" Near)
  [ -n "$theirs" ] || fail "raw $raw: iio-sensor-proxy said nothing: $(cat "$tmp/peer.err")"
  [ "$mine" = "$theirs" ] || fail "raw $raw: sensorscope says $mine, iio-sensor-proxy $theirs"
  echo "proximity $raw: $mine"
done
