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
  # Repetitions of the suite's benchmarks in random order, so that a load that drifts during
  # the run weighs on the sizes that a ratio compares alike.
  "$@" --benchmark_repetitions="$repetitions" --benchmark_display_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json >&2
}

# As root, every run has a network namespace of its own, so that no gpsd of another job on the
# machine answers on localhost.
isolated=
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then isolated="unshare --net"; fi
export isolated

uptime > "$out/load-before"
gbench listing "$build/bench/listing_bench"
gbench location "$build/bench/location_bench"
QT_QPA_PLATFORM=offscreen gbench memo "$build/bench/memo_bench"
gbench activate $isolated umockdev-wrapper "$build/bench/activate_bench"
for backend in test iio hwmon libsensors; do
  echo "== scaling, 1,000 vs 10,000 sensors: $backend ==" >&2
  wrapper=
  [ "$backend" = test ] || wrapper="$isolated umockdev-wrapper"
  $wrapper "$build/bench/scaling" "$backend" 5 7 | tee "$out/scaling-$backend.jsonl" >&2
done
bench/compare.sh "$build" "$out" > "$out/compare.txt"
cat "$out/compare.txt" >&2
echo "== serve vs node_exporter (hwmon, powersupplyclass), hwmon testbed of 50 chips ==" >&2
umockdev-run -d "$build/bench/testbeds/hwmon-50.umockdev" -- /usr/bin/python3 bench/exporter_bench.py \
  "$build/cli/sensorscope-cli" "$out/exporter.json" >&2
echo "== serve: a live page poll vs a scrape, then the page open 10 minutes ==" >&2
umockdev-run -d "$build/bench/testbeds/hwmon-50.umockdev" -- /usr/bin/python3 bench/page_bench.py \
  "$build/cli/sensorscope-cli" "$out/page.json" >&2
echo "== serve vs node_exporter beside floods: slow connections, wrong passwords ==" >&2
${isolated:+$isolated sh -c 'ip link set lo up && exec "$@"' flood} \
  umockdev-run -d "$build/bench/testbeds/hwmon-50.umockdev" -- /usr/bin/python3 bench/flood_bench.py \
  "$build/cli/sensorscope-cli" "$out/flood.json" >&2
echo "== Python: sensorscope.compat vs psutil, the three sensor calls, hwmon testbed of 50 chips ==" >&2
umockdev-run -d "$build/bench/testbeds/hwmon-50.umockdev" -- /usr/bin/python3 bench/python_bench.py \
  "$build/python" "$out/python.json" >&2
echo "== serve: 10,000 scrapes from 50 clients ==" >&2
/usr/bin/python3 tests/exporter/exporter_test.py load "$build/cli/sensorscope-cli" tests/devices 10000 \
  > "$out/exporter-load.txt"
cat "$out/exporter-load.txt" >&2
grep '^{' "$out/exporter-load.txt" > "$out/exporter-load.json"
uptime > "$out/load-after"

/usr/bin/python3 bench/report.py "$out" > "$results"
echo "bench: wrote $results" >&2
