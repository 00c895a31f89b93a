#!/usr/bin/env bash
# Runs every benchmark side by side and regenerates the results page.
#
#   bench/run.sh BUILD_DIR RESULTS.md
#
# BUILD_DIR is a Release build with -DSENSORSCOPE_BUILD_BENCH=ON and its bench_testbeds target.
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

build=$(readlink -f "${1:?usage: run.sh BUILD_DIR RESULTS.md}")
results=${2:?usage: run.sh BUILD_DIR RESULTS.md}
out=$build/bench/results
rm -rf "$out"
mkdir -p "$out"
repetitions=${BENCH_REPETITIONS:-5}

gbench() {
  local name=$1
  shift
  echo "== $name ==" >&2
  "$@" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json >&2
}

uptime > "$out/load-before"
gbench listing "$build/bench/listing_bench"
gbench location "$build/bench/location_bench"
QT_QPA_PLATFORM=offscreen gbench memo "$build/bench/memo_bench"
gbench activate umockdev-wrapper "$build/bench/activate_bench"
bench/compare.sh "$build" "$out" > "$out/compare.txt"
cat "$out/compare.txt" >&2
echo "== serve vs node_exporter (hwmon, powersupplyclass), hwmon testbed of 50 chips ==" >&2
umockdev-run -d "$build/bench/testbeds/hwmon-50.umockdev" -- /usr/bin/python3 bench/exporter_bench.py \
  "$build/cli/sensorscope-cli" "$out/exporter.json" >&2
echo "== serve: 10,000 scrapes from 50 clients ==" >&2
/usr/bin/python3 tests/exporter/exporter_test.py load "$build/cli/sensorscope-cli" tests/devices 10000 \
  > "$out/exporter-load.txt"
cat "$out/exporter-load.txt" >&2
grep '^{' "$out/exporter-load.txt" > "$out/exporter-load.json"
uptime > "$out/load-after"

/usr/bin/python3 bench/report.py "$out" > "$results"
echo "bench: wrote $results" >&2
