#!/usr/bin/env bash
# The live view's power of a powercap zone, from two readings of its energy counter, follows
# the counter between refreshes: 0 W while it stands still, the watts it counts once it runs.
#   live_power.sh CLI LIVE_TESTBED MACHINE.umockdev
set -uo pipefail
cli=$1 live_testbed=$2 machine=$3
zone=/sys/devices/virtual/powercap/intel-rapl/intel-rapl:0
. "$(dirname "$0")/live_testbed.sh"
pane_test ""
start_testbed

tmux_ -f /dev/null new-session -d -x 132 -y 20 \
  -e LANG=C.UTF-8 -e TERM=screen -e UMOCKDEV_DIR="$dir" -e ASAN_OPTIONS="$ASAN_OPTIONS" \
  "LD_PRELOAD=libumockdev-preload.so.0 $isolated '$cli' watch --interval 0.2 '$zone#power'; \
   sleep 60" || fail "no tmux session"

# The value column of the zone's Power row.
power_row() { grep -A1 "^package-0$" "$tmp/screen" | grep -E "^[A-Za-z]+ +Power " | head -n1 | awk '{ print $3, $4 }'; }

until_screen 10 eval '[ "$(power_row)" = "0 W" ]' || fail "no 0 W while the counter stands"

# The counter runs at some tens of watts: 4 J every 100 ms or so, as this loop manages.
energy=4372613470
for _ in $(seq 30); do
  energy=$((energy + 4000000))
  testbed set "$zone" energy_uj "$energy"
  sleep 0.1
  capture
  watts=$(power_row | grep -oE "^[0-9]+(\.[0-9]+)? W$" | tr -d ' W')
  if [ -n "$watts" ] && awk -v w="$watts" 'BEGIN { exit !(w >= 1 && w <= 400) }'; then
    echo "the package's power followed the counter: $watts W"
    exit 0
  fi
done
fail "the power did not follow the counter"
