#!/usr/bin/env python3
"""sensorscope-cli on a machine of hostile device text, read from a real pseudo-terminal.

    terminal.py CLI MACHINE.umockdev

Every field a device names itself with in MACHINE carries escape sequences, C0 and C1 controls,
DEL, a right-to-left override, NUL or bytes that are no UTF-8, behind a marker word. Each
command's output, as the terminal receives it (stdout and stderr on one pseudo-terminal, with
and without colour), must hold no control character but the line ends and the tool's own
colours, and must show each hostile field escaped rather than drop it.
"""
import os
import re
import select
import subprocess
import sys
import time

TIMEOUT = 20.0  # seconds for one command, against a hang

# The escaped form of each hostile field, by the commands that show it.
ESCAPED_NAMES = [
    r"IioName\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal",
    r"evil\x1b[2Jchip",
    r"InputName\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal",
    r"HidName\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal\x08\x07",
]
ESCAPED_DETAILS = ESCAPED_NAMES + [
    r"IioLabel\x00nul\x08\x08\x08\x08back\x0dCR\x07",
    r"IioVendor\x1b]0;TITLE\x07",
    r"IioModel\u202etxt.exe",
    r"IioSerial\x1b[2J\x7f\u009b2J",
    r"HwmonLabel\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal",
    r"HwmonVendor\x1b]0;TITLE\x07",
    r"HwmonModel\u202eexe",
    r"PsuMaker\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal",
    r"PsuModel\u202eexe",
    r"PsuSerial\u009b2J\x00\x1b[H",
    r"/sys/devices/platform/evil-hwmon.0/evil\x1b[2Jchip:temp1",
]
HOSTILE_ID = "no\x1b]0;TITLE\x07such\u202eid"

COMMANDS = [
    (["list"], ESCAPED_NAMES),
    (["show", "-v", "--all", "--ids"], ESCAPED_DETAILS),
    (["show", "--all", "--ids"], ESCAPED_NAMES + ESCAPED_DETAILS[4:5] + ESCAPED_DETAILS[8:9]
     + ESCAPED_DETAILS[-1:]),
    (["watch", "--plain", "--count", "2", "--interval", "0.01"], ESCAPED_NAMES),
    (["show", HOSTILE_ID], [r"no\x1b]0;TITLE\x07such\u202eid"]),
]

SGR = re.compile(r"\x1b\[[0-9;]*m")
FORBIDDEN = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069"
                       "\u2028\u2029]")


def on_terminal(argv, env):
    """What a terminal receives from argv: its stdout and stderr, through the line discipline."""
    master, slave = os.openpty()
    child = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                             start_new_session=True)
    os.close(slave)
    received = bytearray()
    deadline = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if not ready:
                if child.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the child side is closed
                break
            if not chunk:
                break
            received += chunk
    finally:
        os.close(master)
    try:
        return child.wait(timeout=max(deadline - time.monotonic(), 1.0)), bytes(received)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        raise SystemExit(f"FAIL: {argv[4:]} did not end within {TIMEOUT} s")


def check(args, expected, colour, text):
    label = f"{args} {'with' if colour else 'without'} colour"
    failures = []
    screen = text.replace("\r\n", "\n")
    if colour:
        screen = SGR.sub("", screen)
    for match in FORBIDDEN.finditer(screen):
        start = max(match.start() - 30, 0)
        failures.append(f"{label}: raw U+{ord(match.group()):04X} in {screen[start:match.end()]!r}")
    for escaped in expected:
        # `list` cuts a long name to the width of its column.
        shown = escaped[:40] if args[0] == "list" else escaped
        if shown not in screen:
            failures.append(f"{label}: {shown!r} is not shown")
    return failures


def main():
    cli, machine = sys.argv[1], sys.argv[2]
    failures = []
    for colour in (True, False):
        env = dict(os.environ, TERM="xterm-256color")
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        env.pop("NO_COLOR", None)
        if not colour:
            env["NO_COLOR"] = "1"
        for args, expected in COMMANDS:
            # The id reaches the tool through the shell: umockdev-run takes no control
            # characters among its own arguments.
            command = ["sh", "-c", 'exec "$0" "$@" "$HOSTILE_ID"', cli] + args[:-1] \
                if args[-1] == HOSTILE_ID else [cli] + args
            env["HOSTILE_ID"] = HOSTILE_ID
            status, received = on_terminal(["umockdev-run", "-d", machine, "--"] + command, env)
            want = 1 if args[-1] == HOSTILE_ID else 0
            if status != want:
                failures.append(f"{args}: exit {status}, not {want}: {received!r}")
            try:
                text = received.decode("utf-8")
            except UnicodeDecodeError as e:
                failures.append(f"{args}: no UTF-8 ({e})")
                text = received.decode("utf-8", "replace")
            if colour and args[0] == "list" and "\x1b[1m" not in text:
                failures.append(f"{args}: no colour on a terminal, so none of it was checked")
            failures += check(args, expected, colour, text)
    for failure in failures[:40]:
        print("FAIL:", failure, file=sys.stderr)
    if len(failures) > 40:
        print(f"FAIL: and {len(failures) - 40} more", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
