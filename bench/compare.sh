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
# Each pair runs inside one umockdev-run, so that building the testbed is timed for neither tool.
set -euo pipefail

build=$(readlink -f "${1:?usage: compare.sh BUILD_DIR OUT_DIR}")
out=$(mkdir -p "${2:?usage: compare.sh BUILD_DIR OUT_DIR}" && readlink -f "$2")
testbeds=$build/bench/testbeds
cli=$build/cli/sensorscope-cli
warmup=${BENCH_WARMUP:-5}
runs=${BENCH_RUNS:-40}
rss_runs=${BENCH_RSS_RUNS:-15}

say() { printf '%s\n' "$*" >&2; }
fail() { say "compare.sh: $*"; exit 1; }

# Both tools must see the whole machine, or the comparison is void.
check_machine() {
  local bed=$1 what=$2 expected=$3 got
  shift 3
  got=$(umockdev-run -d "$bed" -- "$@" | grep -c -- "$what" || true)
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
umockdev-run -d "$hwmon" -- hyperfine -N --warmup "$warmup" --runs "$runs" \
  --export-json "$out/hwmon.json" "$cli categories" "sensors" >&2

say "== list vs iio_info, IIO testbed of 200 devices =="
umockdev-run -d "$iio" -- hyperfine -N --warmup "$warmup" --runs "$runs" \
  --export-json "$out/iio.json" "$cli list" "iio_info" >&2

xvfb_pid=
stop_xvfb() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; xvfb_pid=; }
trap stop_xvfb EXIT
exec 3> "$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$out/display")" QT_QPA_PLATFORM=xcb
rm -f "$out/display"

gui=$build/bench/first_frame_sensorscope
minimal=$build/bench/first_frame_minimal
say "== start to first frame, Xvfb $DISPLAY =="
hyperfine -N --warmup "$warmup" --runs "$runs" --export-json "$out/gui.json" "$gui" "$minimal" >&2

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
for name in ("hwmon", "iio", "gui"):
    a, b = json.load(open(f"{out}/{name}.json"))["results"]
    print(f"{a['command']}: {a['median'] * 1000:.2f} ms, {b['command']}: {b['median'] * 1000:.2f} ms,"
          f" ratio {a['median'] / b['median']:.2f}")
rss = json.load(open(f"{out}/rss.json"))
gui, minimal = statistics.median(rss["sensorscope"]), statistics.median(rss["minimal"])
print(f"peak RSS: sensorscope {gui / 1024:.1f} MiB, minimal {minimal / 1024:.1f} MiB,"
      f" difference {(gui - minimal) / 1024:+.1f} MiB")
EOF
