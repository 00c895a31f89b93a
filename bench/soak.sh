#!/bin/sh
# Builds the soak twice and runs it: under AddressSanitizer for leaks, then in a release build
# for the growth of the resident set. Arguments go to the soak (cycles, warm-up cycles).
set -eu
cd "$(dirname "$0")/.."
for kind in asan release; do
  if [ "$kind" = asan ]; then options="-DCMAKE_BUILD_TYPE=Debug -DSENSORSCOPE_SANITIZE=ON"; else options="-DCMAKE_BUILD_TYPE=Release"; fi
  # shellcheck disable=SC2086
  cmake -S . -B "build/soak-$kind" -G Ninja $options -DSENSORSCOPE_BUILD_BENCH=ON \
    -DBUILD_TESTING=OFF -DSENSORSCOPE_BUILD_GUI=OFF >/dev/null
  cmake --build "build/soak-$kind" --target soak
done
# Whole stacks, so that the suppressions see the system library a leak comes from.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=1" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  tests/udev/run_in_testbed.sh build/soak-asan/bench/soak "$@"
tests/udev/run_in_testbed.sh build/soak-release/bench/soak "$@"
