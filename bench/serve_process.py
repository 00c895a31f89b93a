"""What the benchmarks of serve share: starting it on a free port of the loopback."""

import re
import selectors
import subprocess
import sys
import time

SERVING = re.compile(rb'msg="Serving metrics" url=https?://[^ ]*:(\d+)/metrics\n')


def start_serve(cli, who, *args):
    """Starts `cli serve` on a port the kernel picks; gives the process and its port, once its
    log (on standard error) names the metrics' URL."""
    proc = subprocess.Popen([cli, "serve", "--web.listen-address", "127.0.0.1:0", *args],
                            stderr=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(proc.stderr, selectors.EVENT_READ)
    end = time.monotonic() + 30
    while time.monotonic() < end and selector.select(timeout=max(0.0, end - time.monotonic())):
        line = proc.stderr.readline()
        if not line:
            break
        found = SERVING.search(line)
        if found:
            return proc, int(found.group(1))
    sys.exit(f"{who}: serve did not start")
