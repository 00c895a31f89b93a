#!/bin/sh
# Runs a test in a network namespace of its own, so that the daemons it starts on
# 127.0.0.1:2947 meet neither each other nor a gpsd on the machine. Where namespaces are not
# available (not root), such tests take turns through a lock instead.
if unshare --net -- true 2>/dev/null; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' netns-run "$@"
fi
exec flock /tmp/sensorscope-gpsd-port.lock "$@"
