#!/bin/sh
# Runs a test in network and IPC namespaces of its own, so that the daemons it starts on
# 127.0.0.1:2947 (and gpsd's shared memory, keyed by its port) meet neither each other nor a
# gpsd on the machine. Where namespaces are not available (not root), such tests take turns
# through a lock instead.
if unshare --net --ipc -- true 2>/dev/null; then
  exec unshare --net --ipc -- sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
fi
exec flock /tmp/sensorscope-gpsd-port.lock "$@"
