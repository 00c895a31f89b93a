# What the tests that change a fake machine while the program watches it share; sourced after
# they set `live_testbed` and `machine`, and (unless they call pane_test) `tmp` and `fail`.
#
# The testbed lives in a process of its own, which follows commands sent to it; it sees the
# testbed's /sys through umockdev's preload library, as the program does. A sanitizer runtime
# (in a sanitizer build) accepts that library after it.

# The pane shows UTF-8, and the tests measure its columns (wc -L) as such: in the caller's
# locale, none on a fresh machine, a sparkline's character would count for no column.
export LC_ALL=C.UTF-8

# start_testbed: starts the testbed process; sets tb_pid and dir (its /sys, for UMOCKDEV_DIR).
start_testbed() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  coproc TB { LD_PRELOAD=libumockdev-preload.so.0 exec "$live_testbed" "$machine"; }
  tb_pid=$TB_PID
  read -r -t 10 dir <&"${TB[0]}" || fail "no testbed"
}

testbed() { # testbed COMMAND...: sends one command and waits for its answer
  echo "$*" >&"${TB[1]}"
  local answer
  read -r -t 10 answer <&"${TB[0]}" && [ "$answer" = ok ] || fail "testbed: $* -> $answer"
}

# pane_test LABEL: the setup of a test that drives the program in a tmux pane. Sets `tmp` (the
# screen is captured to $tmp/screen), a `fail` that shows the screen, an end at exit that stops
# the pane's server and the testbed, and `isolated`: the prefix that runs the program without
# the network where it may, so that no gpsd of this machine answers it.
pane_test() {
  fail_label=$1
  tmp=$(mktemp -d)
  tb_pid=
  trap end_pane_test EXIT
  fail() {
    echo "FAIL$fail_label: $*" >&2
    [ -f "$tmp/screen" ] && { echo "--- the screen:" >&2; cat "$tmp/screen" >&2; }
    exit 1
  }
  isolated=
  if unshare -n true 2>/dev/null; then isolated="unshare -n"; fi
}
end_pane_test() {
  tmux -S "$tmp/tmux" kill-server 2>/dev/null
  [ -n "$tb_pid" ] && kill "$tb_pid" 2>/dev/null
  rm -rf "$tmp"
}

# The pane of a tmux server of the test's own, at $tmp/tmux.
tmux_() { tmux -u -S "$tmp/tmux" "$@"; }
capture() { tmux_ capture-pane -p >"$tmp/screen"; }
# until_screen SECONDS COMMAND...: captures the screen until COMMAND succeeds on it.
until_screen() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    capture
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
