"""What the benchmarks of serve share: starting it on a free port of the loopback."""

import os
import re
import select
import subprocess
import sys
import time

# The URL of the metrics, as the exporter's log names it.
SERVING = re.compile(rb'https?://[^ \n"]*:(\d+)/metrics')


def start_serve(cli, who, *args):
    """Starts `cli serve` on a port the kernel picks; gives the process and its port, once it
    names the metrics' URL (its log, on standard error, read unbuffered)."""
    proc = subprocess.Popen([cli, "serve", "--web.listen-address", "127.0.0.1:0", *args],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    fd, pending = proc.stdout.fileno(), b""
    end = time.monotonic() + 30
    while time.monotonic() < end:
        found = SERVING.search(pending)
        if found:
            return proc, int(found.group(1))
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        chunk = os.read(fd, 65536) if ready else b""
        if not chunk:
            break
        pending += chunk
    sys.exit(f"{who}: serve did not start")
