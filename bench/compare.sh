#!/usr/bin/env bash
# Whole-process comparisons, side by side in one run, on the same data:
#   sensorscope-cli categories  vs  sensors (lm-sensors)  on a hwmon-only testbed of 50 chips
#   sensorscope-cli list        vs  iio_info (libiio)     on an IIO-only testbed of 200 devices
#   the window's start to first frame, and its peak RSS, vs the minimal Qt Widgets window (Xvfb)
#
#   bench/compare.sh BUILD_DIR OUT_DIR
#
# BUILD_DIR is a -DSENSORSCOPE_BUILD_BENCH=ON build whose bench_testbeds target has been built.
# Writes hyperfine's JSON exports and rss.json to OUT_DIR and prints medians and ratios.
# Each comparison runs inside one umockdev-run, so that building the testbed is timed for no tool,
# and in both orders (bench/both_ways.sh), so that a drifting load weighs on every tool alike.
set -euo pipefail

here=$(dirname "$(readlink -f "$0")")
build=$(readlink -f "${1:?usage: compare.sh BUILD_DIR OUT_DIR}")
out=$(mkdir -p "${2:?usage: compare.sh BUILD_DIR OUT_DIR}" && readlink -f "$2")
testbeds=$build/bench/testbeds
cli=$build/cli/sensorscope-cli
export BENCH_WARMUP=${BENCH_WARMUP:-5} BENCH_RUNS=${BENCH_RUNS:-40}
rss_runs=${BENCH_RSS_RUNS:-15}

say() { printf '%s\n' "$*" >&2; }
# run.sh's network namespace prefix (unshare --net as root), if any.
isolated=${isolated:-}
fail() { say "compare.sh: $*"; exit 1; }

# Both tools must see the whole machine, or the comparison is void.
check_machine() {
  local bed=$1 what=$2 expected=$3 got
  shift 3
  got=$($isolated umockdev-run -d "$bed" -- "$@" | grep -c -- "$what" || true)
  [ "$got" -eq "$expected" ] || fail "'$*' sees $got of $expected ($what) on $bed"
}

hwmon=$testbeds/hwmon-50.umockdev
iio=$testbeds/iio-200.umockdev
check_machine "$hwmon" '^Adapter:' 50 sensors
check_machine "$hwmon" '^ -> ' 500 "$cli" categories
check_machine "$iio" ': accel_3d$' 200 iio_info
check_machine "$iio" '^Motion ' 200 "$cli" list

# sensors and libsensors inside sensorscope read the same default configuration.
say "== categories vs sensors, hwmon testbed of 50 chips (config: $(ls /etc/sensors3.conf /etc/sensors.conf 2>/dev/null | head -1)) =="
$isolated umockdev-run -d "$hwmon" -- "$here/both_ways.sh" "$out/hwmon.json" \
  "$cli categories" "sensors" >&2

say "== list vs iio_info, IIO testbed of 200 devices =="
$isolated umockdev-run -d "$iio" -- "$here/both_ways.sh" "$out/iio.json" \
  "$cli list" "iio_info" >&2

# The same machines without umockdev: the generated tree on a tmpfs over /sys in a private
# mount namespace (bench/namespace.sh, root only), with the floor program beside the tools.
floor=$build/bench/floor
scan=$build/bench/libsensors_scan
ns="$here/namespace.sh $build/bench/sysfs_statfs.so"
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  check_namespace() {
    local machine=$1 what=$2 expected=$3 got
    shift 3
    got=$($isolated $ns $machine -- "$@" | grep -c -- "$what" || true)
    [ "$got" -eq "$expected" ] || fail "'$*' sees $got of $expected ($what) in the namespace"
  }
  check_namespace "--iio 200" ': accel_3d$' 200 iio_info
  check_namespace "--iio 200" '^Motion ' 200 "$cli" list
  check_namespace "--iio 200" '#accel$' 200 "$floor" iio
  check_namespace "--hwmon 50" '^Adapter:' 50 sensors
  check_namespace "--hwmon 50" '^ -> ' 500 "$cli" categories
  check_namespace "--hwmon 50" '^Electrical \|^Mechanical \|^Environmental ' 500 "$cli" list
  check_namespace "--hwmon 50" '/' 500 "$floor" hwmon
  check_namespace "--hwmon 50" '^bench' 500 "$scan"
  say "== namespace: list vs iio_info vs the floor, IIO tree of 200 devices =="
  $isolated $ns --iio 200 -- "$here/both_ways.sh" "$out/ns-iio.json" \
    "$cli list" "iio_info" "$floor iio" "$cli --version" >&2
  say "== namespace: categories vs sensors, list vs the floor and libsensors' scan, hwmon tree of 50 chips =="
  $isolated $ns --hwmon 50 -- "$here/both_ways.sh" "$out/ns-hwmon.json" \
    "$cli categories" "sensors" "$cli list" "$floor hwmon" "$scan" >&2
  # Peak RSS of list: the empty machine and 10,000 sensors of each kind.
  rss_of() {
    $isolated $ns "$@" -- sh -c "for i in \$(seq $rss_runs); do /usr/bin/time -f %M $cli list 2>&1 >/dev/null | tail -1; done" | paste -sd,
  }
  printf '{"empty": [%s], "iio": [%s], "hwmon": [%s]}\n' "$(rss_of --iio 0)" \
    "$(rss_of --iio 10000)" "$(rss_of --hwmon 1000)" > "$out/ns-rss.json"
  # System calls per device: strace -c's total on the machine less that on the empty one.
  if command -v strace >/dev/null; then
    calls() {
      local machine=$1
      shift
      $isolated $ns $machine -- strace -f -c -o /dev/stderr "$@" 2>&1 >/dev/null |
        awk '/ total$/ { print $4 }'
    }
    {
      for what in "list:$cli list" "floor:$floor iio"; do
        printf 'iio %s %s %s\n' "${what%%:*}" "$(calls "--iio 0" ${what#*:})" "$(calls "--iio 200" ${what#*:})"
      done
      for what in "list:$cli list" "floor:$floor hwmon" "scan:$scan"; do
        printf 'hwmon %s %s %s\n' "${what%%:*}" "$(calls "--hwmon 0" ${what#*:})" "$(calls "--hwmon 50" ${what#*:})"
      done
    } > "$out/ns-syscalls.txt"
  fi
else
  say "== namespace runs skipped: they need root and mount namespaces =="
fi

xvfb_pid=
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; xvfb_pid=; }
trap stop_xvfb EXIT
exec 3> "$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$out/display")" QT_QPA_PLATFORM=xcb
rm -f "$out/display"

gui=$build/bench/first_frame_sensorscope
minimal=$build/bench/first_frame_minimal
say "== start to first frame, Xvfb $DISPLAY =="
"$here/both_ways.sh" "$out/gui.json" "$gui" "$minimal" >&2

peak_rss() {
  local i
  for i in $(seq "$rss_runs"); do /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -1; done
}
{
  printf '{"sensorscope": [%s], ' "$(peak_rss "$gui" | paste -sd,)"
  printf '"minimal": [%s]}\n' "$(peak_rss "$minimal" | paste -sd,)"
} > "$out/rss.json"
stop_xvfb

/usr/bin/python3 - "$out" <<'EOF'
import json, statistics, sys
out = sys.argv[1]
import os
for name in ("hwmon", "iio", "gui", "ns-iio", "ns-hwmon"):
    if not os.path.exists(f"{out}/{name}.json"):
        continue
    results = json.load(open(f"{out}/{name}.json"))["results"]
    pairs = [(results[0], results[1])]
    if name == "ns-iio":
        pairs += [(results[0], results[2]), (results[3], results[2])]
    if name == "ns-hwmon":
        pairs += [(results[2], results[3]), (results[4], results[3]), (results[2], results[4])]
    for a, b in pairs:
        print(f"{'namespace: ' if name.startswith('ns-') else ''}{a['command']}: {a['median'] * 1000:.2f} ms,"
              f" {b['command']}: {b['median'] * 1000:.2f} ms, ratio {a['median'] / b['median']:.2f}")
rss = json.load(open(f"{out}/rss.json"))
gui, minimal = statistics.median(rss["sensorscope"]), statistics.median(rss["minimal"])
print(f"peak RSS: sensorscope {gui / 1024:.1f} MiB, minimal {minimal / 1024:.1f} MiB,"
      f" difference {(gui - minimal) / 1024:+.1f} MiB")
if os.path.exists(f"{out}/ns-rss.json"):
    ns = json.load(open(f"{out}/ns-rss.json"))
    empty = statistics.median(ns["empty"])
    for kind in ("iio", "hwmon"):
        full = statistics.median(ns[kind])
        print(f"namespace: peak RSS of list, 10,000 {kind} sensors {full / 1024:.1f} MiB, empty machine"
              f" {empty / 1024:.1f} MiB, {(full - empty) / 10000:.2f} KiB per sensor")
EOF
