#!/usr/bin/env bash
# sensorscope-cli on a fake machine: golden.sh CLI JSON_LISTING MACHINE.umockdev EXPECTED
#
# `categories` must equal EXPECTED (the window's "Categ." listing on that machine) byte for
# byte; `list --json` and `show --all --json` must follow the schema and name the same sensors
# with the same types in each category.
set -uo pipefail
cli=$1 json_listing=$2 machine=$3 expected=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# umockdev's preload library comes before the sanitizer runtime in a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# The fake machine has no location service: none of the machine the tests run on (a GeoClue the
# system bus could start) may join the listing.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-test-bus
on_machine() { umockdev-run -d "$machine" -- "$cli" "$@"; }

on_machine categories >"$tmp/categories" || fail "categories exited $?"
diff -u "$expected" "$tmp/categories" || fail "categories differs from $expected"

# The category listing without the lines only a location sensor adds.
grep -E '^([0-9]+ - | -> )' "$expected" >"$tmp/types"
for command in list show; do
  args=(list --json)
  [ "$command" = show ] && args=(show --all --json)
  on_machine "${args[@]}" >"$tmp/$command.json" || fail "${args[*]} exited $?"
  "$json_listing" "$command" <"$tmp/$command.json" >"$tmp/$command.types" \
    || fail "${args[*]} breaks the schema"
  diff -u "$tmp/types" "$tmp/$command.types" || fail "${args[*]} names other sensors than $expected"
done
