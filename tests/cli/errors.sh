#!/usr/bin/env bash
# What the tool says when it cannot do what it was asked, word for word, and its exit status:
# errors.sh CLI DESKTOP.umockdev
#
# A machine with no sensors at all (an empty umockdev description, no location service, no
# network); a mistyped command; a name that picks nothing on a machine that has sensors.
set -uo pipefail
cli=$1 desktop=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: >"$tmp/empty.umockdev"

# Neither the system bus nor gpsd of the machine the tests run on may add a sensor.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
isolated=()
if unshare -n true 2>/dev/null; then
  isolated=(unshare -n)
fi

usage="Usage: sensorscope-cli [--help] [--version] <props|categories|list|show|watch|metrics|serve> [...]
Run 'sensorscope-cli --help' or 'sensorscope-cli SUBCOMMAND --help' for more."

failures=0
# check MACHINE STATUS STDERR ARGS...: the exit status and the whole of stderr, nothing on
# stdout but, for --json that ran, an empty array.
check() {
  local machine=$1 status=$2 want=$3 stdout=
  shift 3
  [ "$status" = 1 ] && case " $* " in *" --json "*) stdout="[]" ;; esac
  timeout 30 "${isolated[@]}" umockdev-run -d "$machine" -- "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" != "$status" ]; then
    echo "FAIL: '$*' on $(basename "$machine") exited $got, not $status; stderr: $(cat "$tmp/err")" >&2
    failures=$((failures + 1))
  elif [ "$(cat "$tmp/err")" != "$want" ]; then
    echo "FAIL: '$*' on $(basename "$machine") said:" >&2
    diff <(printf '%s\n' "$want") "$tmp/err" >&2
    failures=$((failures + 1))
  elif [ "$(cat "$tmp/out")" != "$stdout" ]; then
    echo "FAIL: '$*' on $(basename "$machine") wrote to stdout: $(head -c 200 "$tmp/out")" >&2
    failures=$((failures + 1))
  fi
}

empty=$tmp/empty.umockdev
check "$empty" 1 "No sensors found" show
check "$empty" 1 "No sensors found" show --json
check "$empty" 1 "No sensors found" show -v 'coretemp-*'
check "$empty" 1 "No sensors found" list
check "$empty" 1 "No sensors found" list --json

check "$desktop" 2 "sensorscope-cli: unknown command \"shwo\"; did you mean \"show\"?
$usage" shwo
check "$desktop" 2 "sensorscope-cli: unknown command \"lsit\"; did you mean \"list\"?
$usage" lsit --json
check "$desktop" 2 "sensorscope-cli: unknown command \"frobnicate\"
$usage" frobnicate

check "$desktop" 1 \
  "sensorscope-cli: no sensor matches \"nct6795-isa-0290\"; the nearest device is \"nct6798-isa-0290\"" \
  show nct6795-isa-0290
check "$desktop" 1 "sensorscope-cli: no sensor matches \"Core9\"; the nearest sensor is \"Core 0\"" \
  show Core9
check "$desktop" 1 "sensorscope-cli: no sensor matches \"in9\"; the nearest sensor is \"in0\"" \
  show nct6798-isa-0290 in9
check "$desktop" 1 "sensorscope-cli: no sensor matches \"zzzzzz\"" show zzzzzz

[ "$failures" = 0 ] || exit 1
echo "every error as expected"
