#!/usr/bin/env bash
# watch's live view in a real terminal (a tmux pane) of COLSxLINES on a fake machine: paged
# from the top to the end, nothing is cut (no label, heading, value, flag or limit ends in the
# ellipsis of a cut), what it saw is headed LOWEST HIGHEST AVERAGE, never MIN, MAX, LOW or
# HIGH, and from 132 columns on the limits are shown.
#   live_names.sh CLI MACHINE.umockdev COLSxLINES
set -uo pipefail
cli=$1 machine=$2 size=$3
cols=${size%x*} lines=${size#*x}
tmp=$(mktemp -d)
socket=$tmp/tmux
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL ($(basename "$machine") $size): $*" >&2
  [ -f "$tmp/screen" ] && { echo "--- the screen:" >&2; cat "$tmp/screen" >&2; }
  exit 1
}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
tmux_() { tmux -u -S "$socket" "$@"; }
isolated=
unshare -n true 2>/dev/null && isolated="unshare -n"
tmux_ -f /dev/null new-session -d -x "$cols" -y "$lines" -e LANG=C.UTF-8 -e TERM=screen \
  -e DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus \
  "$isolated umockdev-run -d '$machine' -- '$cli' watch --interval 0.2; sleep 60" \
  || fail "no tmux session"
capture() { tmux_ capture-pane -p >"$tmp/screen"; }
for _ in $(seq 100); do
  capture
  sed -n 2p "$tmp/screen" | grep -q "^SENSOR" && [ "$(wc -l <"$tmp/screen")" -gt 3 ] && break
  sleep 0.1
done
header=$(sed -n 2p "$tmp/screen")
[[ $header == SENSOR* ]] || fail "no table"
grep -qE "VALUE +LOWEST +HIGHEST +AVERAGE" <<<"$header" || fail "no LOWEST HIGHEST AVERAGE: $header"
grep -qwE "MIN|MAX|LOW|HIGH" <<<"$header" && fail "MIN, MAX, LOW or HIGH: $header"
# A machine whose chips give limits shows them from 132 columns on.
limited=$($isolated env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus \
  timeout 30 umockdev-run -d "$machine" -- "$cli" show --all --json \
  | jq '[.[].properties[] | select(.limits != null)] | length') || fail "show --json failed"
if [ "$cols" -ge 132 ] && [ "$limited" -gt 0 ]; then
  grep -qE "AVERAGE +LIMITS" <<<"$header" || fail "no limits at $cols columns: $header"
fi
# Where the property column starts: what is left of it is a label or a heading.
prefix=${header%%PROPERTY*}
column=${#prefix}

# whole: no label or heading on the screen ends in the ellipsis of a cut.
whole() {
  local body
  body=$(sed -n "3,$((lines - 2))p" "$tmp/screen")
  while IFS= read -r line; do
    case $line in *…*) fail "cut: $line" ;; esac
    # A heading is a line of its own, with nothing in the columns of the values.
    if [ "${#line}" -le "$column" ]; then
      case $line in *…*) fail "a heading is cut: $line" ;; esac
    fi
  done <<<"$body"
}

whole
for page in $(seq 30); do
  last=$(tail -n1 "$tmp/screen")
  if [[ $last =~ lines\ [0-9]+-([0-9]+)\ of\ ([0-9]+) ]]; then
    [ "${BASH_REMATCH[1]}" = "${BASH_REMATCH[2]}" ] && break
  elif [ "$page" -gt 1 ]; then
    break
  fi
  tmux_ send-keys NPage
  sleep 0.2
  capture
  whole
done
echo "live view $size on $(basename "$machine"): nothing cut"
