#!/bin/sh
# Runs a test binary with umockdev's preload library, which puts in-process testbeds under
# libudev and every open() of /sys and /dev. The sanitizer runtime then no longer comes first
# among the libraries, which it accepts once told.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec env LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}" "$@"
