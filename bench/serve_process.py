"""What the benchmarks of serve share: starting it on a free port of the loopback."""

import re
import selectors
import subprocess
import sys


def start_serve(cli, who, *args):
    """Starts `cli serve` on a port the kernel picks; gives the process and its port."""
    proc = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0", *args], stdout=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(proc.stdout, selectors.EVENT_READ)
    if not selector.select(timeout=30):
        sys.exit(f"{who}: serve did not start")
    port = int(re.search(rb":(\d+)/metrics", proc.stdout.readline()).group(1))
    return proc, port
