#!/usr/bin/env bash
# End-to-end cases of the real sensorscope-cli binary: e2e.sh CASE BINARY DATA_DIR
set -u
case_name=$1 cli=$2 data=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# run ARGS...: runs the binary, leaving stdout, stderr and the exit status in $tmp.
run() {
  "$cli" "$@" >"$tmp/out" 2>"$tmp/err"
  echo $? >"$tmp/rc"
}
rc() { cat "$tmp/rc"; }
err_lines() { wc -l <"$tmp/err"; }

case $case_name in
  props)
    run props
    [ "$(rc)" = 0 ] || fail "exit $(rc)"
    cmp "$tmp/out" "$data/props.txt" || fail "props differs from props.txt"
    [ ! -s "$tmp/err" ] || fail "stderr: $(cat "$tmp/err")"
    ;;
  bad-usage)
    for args in "" "frobnicate" "list --xml" "show --category Nowhere" "watch --interval 0"; do
      # shellcheck disable=SC2086
      run $args
      [ "$(rc)" = 2 ] || fail "'$args' exited $(rc)"
      grep -q '^Usage: sensorscope-cli' "$tmp/err" || fail "'$args' gave no usage"
      [ ! -s "$tmp/out" ] || fail "'$args' wrote to stdout"
    done
    ;;
  help)
    run --help
    [ "$(rc)" = 0 ] || fail "exit $(rc)"
    for sub in props categories list show watch; do
      grep -q "^  $sub " "$tmp/out" || fail "--help does not name $sub"
    done
    run --version
    [ "$(rc)" = 0 ] || fail "--version exit $(rc)"
    grep -qx 'sensorscope-cli [0-9][0-9.]*' "$tmp/out" || fail "--version: $(cat "$tmp/out")"
    ;;
  not-a-terminal)
    run list
    # A machine without sensors (a container) says so and fails, as `sensors` does.
    if [ "$(rc)" != 0 ]; then
      [ "$(rc)" = 1 ] && [ "$(cat "$tmp/err")" = "No sensors found" ] || fail "exit $(rc)"
    fi
    ! grep -q $'\e' "$tmp/out" || fail "colour in a pipe"
    run list --json
    [ "$(head -c1 "$tmp/out")" = "[" ] && tail -n1 "$tmp/out" | grep -q "]$" \
      || fail "list --json is no JSON array: $(cat "$tmp/out")"
    ;;
  full-disk)
    "$cli" props >/dev/full 2>"$tmp/err"
    status=$?
    [ "$status" = 1 ] || fail "props to a full disk exited $status"
    [ "$(err_lines)" = 1 ] || fail "stderr: $(cat "$tmp/err")"
    ;;
  csv-unopenable)
    run watch --count 1 --csv "$tmp/no/such/dir/log.csv"
    [ "$(rc)" = 1 ] || fail "exit $(rc)"
    [ "$(err_lines)" = 1 ] || fail "stderr: $(cat "$tmp/err")"
    ;;
  sigint|sigterm)
    # SIGINT arrives during an hour-long wait, which it must cut short; SIGTERM between quick
    # refreshes.
    signal=${case_name#sig}
    signal=${signal^^}
    interval=0.05 refreshes=3
    [ "$signal" = INT ] && interval=3600 refreshes=1
    "$cli" watch --interval "$interval" --csv "$tmp/log.csv" >"$tmp/out" 2>"$tmp/err" &
    pid=$!
    for _ in $(seq 200); do
      [ "$(grep -c 'Z$' "$tmp/out" 2>/dev/null)" -ge "$refreshes" ] && break
      sleep 0.05
    done
    kill -"$signal" "$pid"
    for _ in $(seq 200); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -KILL "$pid"
      fail "watch did not end on SIG$signal"
    fi
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "watch ended by SIG$signal exited $status"
    [ "$(grep -c 'Z$' "$tmp/out")" -ge "$refreshes" ] || fail "too few refreshes: $(cat "$tmp/out")"
    head -n1 "$tmp/log.csv" | grep -qx 'timestamp,sensor_id,name,property,value,unit,status,state,word' \
      || fail "CSV header missing"
    [ -z "$(tail -c1 "$tmp/log.csv")" ] || fail "CSV ends mid-row"
    ;;
  sigint-slow)
    # A thermometer whose every read takes a second (its value a FIFO that a writer fills once
    # a second), watched every 0.05 s: each refresh is late. SIGINT must end watch within a
    # refresh or two, not be held until one is on time.
    printf '%s\n' 'P: /devices/platform/slow-therm/iio:device0' 'N: iio:device0' \
      'E: DEVNAME=/dev/iio:device0' 'E: DEVTYPE=iio_device' 'E: SUBSYSTEM=iio' \
      'A: name=slowtherm\n' 'A: in_temp_input=21000\n' >"$tmp/machine.umockdev"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
    umockdev-run -d "$tmp/machine.umockdev" -- sh -c '
      value=$UMOCKDEV_DIR/sys/devices/platform/slow-therm/iio:device0/in_temp_input
      rm -f "$value" && mkfifo "$value" || exit 9
      (while :; do sleep 1; echo 21000 >"$value"; done) &
      echo $! >"$1/writer"
      echo $$ >"$1/pid"
      exec "$2" watch --plain --interval 0.05' sh "$tmp" "$cli" >"$tmp/out" 2>"$tmp/err" &
    runner=$!
    stop_writer() { [ -f "$tmp/writer" ] && kill "$(cat "$tmp/writer")" 2>/dev/null; }
    trap 'stop_writer; rm -rf "$tmp"' EXIT
    for _ in $(seq 200); do
      [ "$(grep -c 'Z$' "$tmp/out" 2>/dev/null)" -ge 2 ] && break
      sleep 0.05
    done
    [ "$(grep -c 'Z$' "$tmp/out")" -ge 2 ] || fail "fewer than two refreshes: $(cat "$tmp/out" "$tmp/err")"
    grep -q "21 °C" "$tmp/out" || fail "no temperature: $(cat "$tmp/out")"
    kill -INT "$(cat "$tmp/pid")"
    # Within 5 s (a refresh takes 1 s) instead of never.
    for _ in $(seq 50); do
      kill -0 "$runner" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$runner" 2>/dev/null; then
      kill -KILL "$(cat "$tmp/pid")"
      fail "watch did not end on SIGINT while behind schedule"
    fi
    wait "$runner"
    status=$?
    [ "$status" = 0 ] || fail "watch ended by SIGINT exited $status: $(cat "$tmp/err")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
