#!/usr/bin/env bash
# Runs a command on a generated machine without umockdev: the tree that bench/gen_testbed.py
# writes, on a tmpfs mounted over /sys in a private mount namespace, so that every tool reads it
# with plain system calls on the real kernel. Needs root; the host's /sys is not touched.
#
#   bench/namespace.sh PRELOAD GENERATOR_ARGS... -- COMMAND [ARGS...]
#
# PRELOAD is the built bench/sysfs_statfs.cpp (libsensors lists no chip unless /sys reports itself
# as sysfs). GENERATOR_ARGS are gen_testbed.py's (--iio N, --hwmon N).
# Inside, /run is a tmpfs of the namespace's own: /run/udev holds an empty database, so that
# libudev finds no entry for the generated devices (as under umockdev), and the `control` file
# that marks udevd as running, as on the machines sensorscope is used on (without it, libudev
# reads /proc/self/mountinfo for every hotplug monitor to see whether /dev is a devtmpfs).
# SYSTEMD_DEVICE_VERIFY_SYSFS=0 lets libudev accept devices on a tmpfs.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")

if [ "${SENSORSCOPE_IN_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "namespace.sh: needs root (mount namespaces, tmpfs on /sys)" >&2; exit 1; }
  SENSORSCOPE_IN_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$@"
fi

preload=$(readlink -f "${1:?usage: namespace.sh PRELOAD GENERATOR_ARGS... -- COMMAND...}")
shift
[ -r "$preload" ] || { echo "namespace.sh: no preload library at $preload" >&2; exit 2; }
generator=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do generator+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "namespace.sh: no command after --" >&2; exit 2; }
shift

mount -t tmpfs -o mode=0755 bench-sysfs /sys
/usr/bin/python3 "$here/gen_testbed.py" "${generator[@]}" --sysfs /sys
mount -t tmpfs -o mode=0755 bench-run /run
mkdir -p /run/udev/data
: > /run/udev/control
unset SENSORSCOPE_IN_NAMESPACE
export SYSTEMD_DEVICE_VERIFY_SYSFS=0 LD_PRELOAD="$preload"
exec "$@"
