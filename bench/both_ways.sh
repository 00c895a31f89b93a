#!/usr/bin/env bash
# hyperfine, side by side in both orders: the commands as given, then reversed, each with half
# of the runs. A machine whose load drifts while hyperfine times one command after the other
# then weighs on every command alike. Writes one hyperfine export with the commands in the
# given order, each with the times of both passes and their median.
#
#   bench/both_ways.sh EXPORT.json COMMAND...     (BENCH_WARMUP, BENCH_RUNS as in compare.sh)
set -euo pipefail
export_json=${1:?usage: both_ways.sh EXPORT.json COMMAND...}
shift
warmup=${BENCH_WARMUP:-5}
half=$(( (${BENCH_RUNS:-40} + 1) / 2 ))
reversed=()
for ((i = $#; i >= 1; i--)); do reversed+=("${!i}"); done
hyperfine -N --warmup "$warmup" --runs "$half" --export-json "$export_json.forward" "$@"
hyperfine -N --warmup "$warmup" --runs "$half" --export-json "$export_json.reversed" "${reversed[@]}"
/usr/bin/python3 - "$export_json" <<'PY'
import json, statistics, sys
out = sys.argv[1]
forward = json.load(open(out + ".forward"))["results"]
by_command = {r["command"]: r for r in json.load(open(out + ".reversed"))["results"]}
for r in forward:
    r["times"] = r["times"] + by_command[r["command"]]["times"]
    r["median"] = statistics.median(r["times"])
    r["mean"] = statistics.mean(r["times"])
json.dump({"results": forward}, open(out, "w"), indent=1)
PY
rm -f "$export_json.forward" "$export_json.reversed"
