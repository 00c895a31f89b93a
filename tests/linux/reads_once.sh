#!/usr/bin/env bash
# One pass of `metrics` opens each hwmon value file once, and the same files as `sensors`,
# lm-sensors' own reader, on the same fake machine.
#   reads_once.sh CLI MACHINE.umockdev
set -euo pipefail
cli=$1 machine=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# LeakSanitizer cannot run under ptrace: a sanitizer build leaves leaks to the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The _input files a program opens under the testbed, one line per open, without the testbed's
# root.
opens() {
  local name=$1
  shift
  timeout 60 umockdev-run -d "$machine" -- \
    strace -f -qq -e trace=open,openat -o "$work/$name.trace" "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "$name failed:"; cat "$work/$name.err"; exit 1; }
  grep -o '"[^"]*/hwmon[^"]*_input"' "$work/$name.trace" | tr -d '"' | sed 's|^/tmp/umockdev\.[^/]*||' |
    sort >"$work/$name.opens"
}

opens metrics "$cli" metrics
opens sensors sensors
[ -s "$work/metrics.opens" ] || { echo "metrics opened no hwmon value file"; exit 1; }
twice=$(uniq -d "$work/metrics.opens")
[ -z "$twice" ] || { echo "metrics opened these more than once:"; uniq -c "$work/metrics.opens" | awk '$1 > 1'; exit 1; }
if ! diff <(sort -u "$work/sensors.opens") "$work/metrics.opens" >"$work/diff"; then
  echo "metrics and sensors open different value files (< sensors, > metrics):"
  cat "$work/diff"
  exit 1
fi
echo "$(wc -l <"$work/metrics.opens") value files, each opened once, as sensors opens them"
