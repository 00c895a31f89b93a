#!/usr/bin/env bash
# The examples of the manual pages and the README are the program's own output on the fake
# machines of tests/devices. Each example follows a marker naming the machine and the
# arguments:
#   man page:  .\" example: MACHINE ARGS...      then .EX, the output, .EE
#   README:    <!-- example: MACHINE ARGS... -->  then ```text, the output, ```
# ARGS may end in a pipe through head. The first line of each example is the command.
#
#   scripts/examples.sh [CLI]          rewrites the examples from runs of CLI
#   scripts/examples.sh --check [CLI]  fails, showing the difference, where one is not what
#                                      CLI prints (timestamps aside, which differ every run)
# CLI defaults to build/release/cli/sensorscope-cli.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
cli=$(realpath "${1:-$top/build/release/cli/sensorscope-cli}")
[ -x "$cli" ] || { echo "examples.sh: no program at $cli" >&2; exit 2; }
files=("$top/packaging/man/sensorscope-cli.1" "$top/README.md")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The fake machine is all there is: no location services, whatever this machine runs. In a
# network namespace of its own, the loopback that serve's example listens on is brought up.
isolated=()
if unshare -n true 2>/dev/null; then
  isolated=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  isolated=(unshare -rn)
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# run MACHINE ARGS: the command line, then what it prints.
run() {
  local machine=$1 args=$2
  echo "\$ sensorscope-cli $args"
  env NO_COLOR=1 LANG=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
    PATH="$(dirname "$cli"):$PATH" "${isolated[@]}" \
    sh -c '[ -z "$1" ] || ip link set lo up 2>/dev/null; shift; exec "$@"' sh "${isolated[*]}" \
    umockdev-run -d "$top/tests/devices/$machine.umockdev" -- \
    bash -c "set -o pipefail; ${args/#/sensorscope-cli }" 2>&1
  local status=$?
  # head ends the program's output early, which it reports by its exit status.
  [ "$status" = 0 ] || [[ $args == *"| head"* ]] || echo "examples.sh: '$args' on $machine exited $status" >&2
}

# Text for roff's no-fill blocks: escapes, ASCII minus signs, no line taken for a request.
roff() {
  perl -CS -pe 's/\\/\\e/g; s/-/\\-/g; s/^([.\x27])/\\&$1/; s/([^\x00-\x7f])/sprintf("\\[u%04X]", ord($1))/ge'
}

# regenerate FILE OUT: FILE with each example run again.
regenerate() {
  local file=$1 out=$2 line marker= open= close= ending= kind
  : >"$out"
  while IFS= read -r line || [ -n "$line" ]; do
    if [ -n "$close" ]; then
      [ "$line" = "$close" ] || continue
      printf '%s\n' "$line" >>"$out"
      close=
      continue
    fi
    printf '%s\n' "$line" >>"$out"
    if [ -n "$marker" ]; then
      [ "$line" = "$open" ] || { echo "examples.sh: $file: no '$open' after '$marker'" >&2; return 1; }
      read -r machine args <<<"$marker"
      if [ "$kind" = man ]; then
        run "$machine" "$args" | roff >>"$out"
      else
        run "$machine" "$args" >>"$out"
      fi
      marker=
      close=$ending
      continue
    fi
    if [[ $line =~ ^\.\\\"\ example:\ (.*)$ ]]; then
      marker=${BASH_REMATCH[1]} kind=man open=.EX ending=.EE
    elif [[ $line =~ ^\<\!--\ example:\ (.*)\ --\>$ ]]; then
      marker=${BASH_REMATCH[1]} kind=md open='```text' ending='```'
    fi
  done <"$file"
  [ -z "$close" ] || { echo "examples.sh: $file: an example does not end" >&2; return 1; }
}

# Roff writes the timestamps' minus signs as "\-".
masked() {
  sed -E 's/[0-9]{4}(\\?-[0-9]{2}){2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z/TIMESTAMP/g' "$1"
}

status=0
for file in "${files[@]}"; do
  out=$tmp/$(basename "$file")
  regenerate "$file" "$out" || { status=1; continue; }
  if $check; then
    if ! diff -u --label "$file" --label "what the program prints" <(masked "$file") \
      <(masked "$out"); then
      echo "examples.sh: an example in $file is not the program's output;" \
        "run scripts/examples.sh to regenerate" >&2
      status=1
    fi
  elif ! cmp -s "$file" "$out"; then
    cp "$out" "$file"
    echo "rewrote the examples of ${file#"$top"/}"
  fi
done
exit $status
