#!/usr/bin/python3
"""The live page of `serve` in a real browser (Debian's chromium, headless, driven by
chromium-driver through selenium) on fake machines, and its API against `show --all --json`.

  page_test.py api CLI MACHINE            /api/v1/sensors against show --all --json
  page_test.py rows CLI MACHINE           every sensor has its rows and its plot
  page_test.py live CLI LIVE_TESTBED MACHINE ADDED
                                          a changed value within two polls, a hotplugged sensor
                                          that comes and goes, the pause button
  page_test.py markup CLI MACHINE         device text holding HTML and script stays text
  page_test.py alarm CLI MACHINE          a reading in alarm is marked
  page_test.py offline CLI MACHINE        the page loads with loopback as the only interface,
                                          and fits a phone's width in the dark

Everything listens on 127.0.0.1 only. Exit status 77: the case cannot run here.
"""

import http.client
import json
import os
import re
import select
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
CASE, CLI = sys.argv[1], sys.argv[2]
ARGS = sys.argv[3:]
POLL = 0.5  # seconds between the page's polls in these cases
os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/bus"
os.environ["ASAN_OPTIONS"] = ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))


def fail(what):
    print(f"FAIL: {what}", file=sys.stderr)
    sys.exit(1)


def check(condition, what):
    if not condition:
        fail(what)


class Serve:
    """`serve` on an ephemeral port of 127.0.0.1, on a fake machine or a live testbed."""

    def __init__(self, machine=None, testbed_dir=None, interval=POLL):
        serve = [CLI, "serve", "--listen", "127.0.0.1:0", "--page-interval", str(interval)]
        env = dict(os.environ)
        if testbed_dir:
            env.update(UMOCKDEV_DIR=testbed_dir, LD_PRELOAD="libumockdev-preload.so.0")
            command = serve
        else:
            command = ["umockdev-run", "-d", machine, "--", *serve]
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env, start_new_session=True)
        # The exporter's log, on standard error, names the URLs it serves; read unbuffered, so
        # that no line waits in Python's buffer while the descriptor has nothing more.
        fd, pending, found = self.proc.stderr.fileno(), b"", None
        end = time.monotonic() + 15
        while not found and time.monotonic() < end:
            if b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                found = re.search(rb'msg="Serving metrics" url=http://(127\.0\.0\.1:\d+)/metrics',
                                  line)
                continue
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
            chunk = os.read(fd, 65536) if ready else b""
            if not chunk:
                break
            pending += chunk
        if not found:
            self.stop()
            fail("serve did not say where it listens within 15 s")
        self.base = f"http://{found.group(1).decode()}"

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as response:
            return response.status, response.headers, response.read()

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Browser:
    """Headless chromium with a profile of its own, its console kept."""

    def __init__(self):
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            print("selenium is not installed", file=sys.stderr)
            sys.exit(SKIP)
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        self.profile = tempfile.mkdtemp(prefix="sensorscope-page-")
        options = webdriver.ChromeOptions()
        for argument in ("--headless", "--disable-gpu", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--window-size=1280,1000",
                         f"--user-data-dir={self.profile}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if os.path.exists("/usr/bin/chromium"):
            options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(driver), options=options)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, seconds, what, script, *args):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            result = self.js(script, *args)
            if result:
                return result
            time.sleep(0.05)
        fail(f"{what} within {seconds} s")

    def errors(self):
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# What the page shows of each sensor: its rows (property, value, flags) and its plot.
PAGE_STATE = """
return [...document.querySelectorAll("article.sensor")].map((a) => {
  const canvas = a.querySelector(".plot:not(.none) canvas");
  const chart = canvas && window.Chart ? Chart.getChart(canvas) : null;
  return {
    id: a.dataset.id,
    title: a.querySelector("h3").textContent,
    device: a.closest("section.device").querySelector("h2").textContent,
    alarm: a.classList.contains("in-alarm"),
    rows: [...a.querySelectorAll("tr")].map((t) => ({
      property: t.dataset.property,
      value: t.querySelector(".value").textContent,
      flags: t.querySelector(".flags").textContent,
    })),
    plot: chart ? chart.data.datasets.map((d) => d.data.length) : null,
  };
});
"""


def api(serve):
    status, headers, body = serve.get("/api/v1/sensors")
    check(status == 200, f"/api/v1/sensors answered {status}")
    check(headers["Content-Type"] == "application/json", f"type {headers['Content-Type']}")
    return json.loads(body)


def show_json(machine):
    result = subprocess.run(["umockdev-run", "-d", machine, "--", CLI, "show", "--all", "--json"],
                            capture_output=True, timeout=60, check=False)
    check(result.returncode == 0, f"show exited {result.returncode}: {result.stderr!r}")
    return json.loads(result.stdout)


def open_page(browser, serve, count):
    browser.driver.get(serve.base + "/")
    return browser.until(10, f"{count} sensors on the page",
                         PAGE_STATE.replace("return [", "const s = [") + "; return s.length == "
                         + str(count) + " && s.every((x) => x.plot === null || x.plot[0] > 0)"
                         + " ? s : null;")


def numeric(properties):
    """The quantities: no text, and no number that stands for a word (a switch's state)."""
    return [p for p in properties if "text" not in p and not p.get("states")]


def check_console(browser):
    errors = browser.errors()
    check(not errors, f"the console has errors: {errors}")


# --------------------------------------------------------------------------------------------


def request(serve, method, path):
    connection = http.client.HTTPConnection(serve.base.removeprefix("http://"), timeout=10)
    connection.request(method, path)
    response = connection.getresponse()
    body = response.read()
    connection.close()
    return response.status, response.headers, body


# What serve answers besides the API: the page's own files, and Chart.js from the system.
PAGE_FILES = {"/": "text/html; charset=utf-8", "/page.js": "text/javascript; charset=utf-8",
              "/page.css": "text/css; charset=utf-8", "/favicon.svg": "image/svg+xml",
              "/static/chart.js": "text/javascript; charset=utf-8"}


def case_api(machine):
    with Serve(machine) as serve:
        # A rate (a powercap zone's power) is the one since the pass before, as in a scrape:
        # the page's first poll has none (show gives its one reading a window of its own), the
        # next, a poll interval on, has it.
        api(serve)
        time.sleep(1.0)
        document = api(serve)
        for path in (*PAGE_FILES, "/api/v1/sensors"):
            for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS"):
                status, headers, _ = request(serve, method, path)
                check(status == 405, f"{method} {path} answered {status}")
                check(headers["Allow"] == "GET, HEAD", f"{method} {path}: Allow {headers['Allow']}")
            status, headers, body = request(serve, "HEAD", path)
            check(status == 200 and not body, f"HEAD {path} answered {status} with {len(body)} bytes")
            check(headers["X-Content-Type-Options"] == "nosniff", f"{path} may be sniffed")
            policy = headers["Content-Security-Policy"] or ""
            check("script-src 'self'" in policy and "default-src 'none'" in policy
                  and "unsafe-inline" not in policy, f"{path}: policy {policy!r}")
        for path, content_type in PAGE_FILES.items():
            status, headers, body = request(serve, "GET", path)
            check(status == 200 and headers["Content-Type"] == content_type and body,
                  f"{path} answered {status} {headers['Content-Type']}")
        _, _, html = request(serve, "GET", "/")
        check(not re.search(rb"<script(?![^>]*\ssrc=)", html)
              and not re.search(rb"\son[a-z]+\s*=", html, re.IGNORECASE),
              "the page has inline script")
    check(set(document) == {"time", "sensors"}, f"keys {sorted(document)}")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", document["time"]),
          f"time {document['time']!r}")
    expected = show_json(machine)
    check(document["sensors"] == expected,
          "the API differs from show --all --json:\n"
          + json.dumps(document["sensors"], indent=1)[:3000])


def case_rows(machine):
    with Serve(machine) as serve, Browser() as browser:
        sensors = api(serve)["sensors"]
        shown = {s["id"]: s for s in open_page(browser, serve, len(sensors))}
        for sensor in sensors:
            page = shown.get(sensor["unique_id"])
            check(page, f"no row of {sensor['unique_id']}")
            check(page["title"] == (sensor["name"] or sensor["unique_id"]),
                  f"title {page['title']!r} of {sensor['unique_id']}")
            rows = [r["property"] for r in page["rows"]]
            check(rows == [p["name"] for p in sensor["properties"]],
                  f"rows {rows} of {sensor['unique_id']}")
            for row, prop in zip(page["rows"], sensor["properties"]):
                check(row["value"], f"{sensor['unique_id']} {prop['name']} shows no value")
                # As the command line writes it: a word as it is, a number in its unit's words
                # (a rate may have changed between the page's poll and this one).
                # A rate has no value at the first of them.
                moving = "value" in prop and not prop.get("states")
                if moving and prop["status"] != "ok":
                    continue
                want = prop["display"].split(" ")[-1] if moving else prop["display"]
                check(row["value"].endswith(want) if moving else row["value"] == want,
                      f"{prop['name']} of {sensor['unique_id']} reads {row['value']!r}, "
                      f"not like {prop['display']!r}")
            if numeric(sensor["properties"]):
                check(page["plot"], f"no plot of {sensor['unique_id']}")
        check_console(browser)


def testbed_session(live_testbed, machine):
    # The helper's own: what glib keeps of umockdev's testbed at its exit is no fault of serve.
    env = dict(os.environ, LD_PRELOAD="libumockdev-preload.so.0",
               ASAN_OPTIONS=os.environ["ASAN_OPTIONS"] + ":detect_leaks=0")
    proc = subprocess.Popen([live_testbed, machine], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            env=env, text=True, bufsize=1)
    directory = proc.stdout.readline().strip()
    check(directory, "no testbed")

    def command(line):
        proc.stdin.write(line + "\n")
        answer = proc.stdout.readline().strip()
        check(answer == "ok", f"testbed: {line} -> {answer}")

    return proc, directory, command


# The value a sensor's row shows, of (unique id, property).
VALUE_EXPR = """(() => {
  const a = [...document.querySelectorAll("article.sensor")].find((x) => x.dataset.id == arguments[0]);
  const row = a && [...a.querySelectorAll("tr")].find((t) => t.dataset.property == arguments[1]);
  return row ? row.querySelector(".value").textContent : null; })()"""


def value_of(browser, sensor_id, prop):
    return browser.js("return " + VALUE_EXPR + ";", sensor_id, prop)


def case_live(live_testbed, machine, added):
    proc, directory, command = testbed_session(live_testbed, machine)
    try:
        with Serve(testbed_dir=directory) as serve, Browser() as browser:
            sensors = api(serve)["sensors"]
            open_page(browser, serve, len(sensors))
            target = next(s for s in sensors if s["name"].startswith("bmc150_accel")
                          and s["type"] == "Temperature")
            check(value_of(browser, target["unique_id"], "Temperature") == "20 °C",
                  f"the temperature reads {value_of(browser, target['unique_id'], 'Temperature')}")
            syspath = re.match(r"/sys/devices/\S+?/iio:device\d+", target["unique_id"]).group(0)
            command(f"set {syspath} in_temp_raw 10")
            changed = time.monotonic()
            browser.until(2 * POLL + 0.5, "the changed value on the page",
                          "return " + VALUE_EXPR + " == '28 °C';", target["unique_id"],
                          "Temperature")
            took = time.monotonic() - changed
            check(took <= 2 * POLL + 0.5, f"the change took {took:.2f} s at {POLL} s a poll")
            # Paused, the page asks for nothing and keeps what it shows; resumed, it reads again.
            browser.driver.find_element("id", "pause").click()
            time.sleep(POLL)
            command(f"set {syspath} in_temp_raw 20")
            time.sleep(3 * POLL)
            shown = value_of(browser, target["unique_id"], "Temperature")
            check(shown == "28 °C", f"the paused page changed to {shown}")
            browser.driver.find_element("id", "pause").click()
            browser.until(2 * POLL + 0.5, "the value read again after resuming",
                          "return " + VALUE_EXPR + " != '28 °C';", target["unique_id"],
                          "Temperature")
            before = len(sensors)
            command(f"add {added}")
            browser.until(10, "the hotplugged sensor on the page",
                          "return document.querySelectorAll('article.sensor').length > arguments[0]"
                          " && [...document.querySelectorAll('article.sensor h3')]"
                          ".some((h) => h.textContent.startsWith('bmp280'));", before)
            # And it goes again, without a reload: its row, and its device's heading with it.
            command("remove /sys/devices/platform/bmp280.0/iio:device9")
            browser.until(10, "the removed sensor gone from the page",
                          "return document.querySelectorAll('article.sensor').length == arguments[0]"
                          " && ![...document.querySelectorAll('article.sensor h3, section h2')]"
                          ".some((h) => h.textContent.startsWith('bmp280'));", before)
            check_console(browser)
    finally:
        proc.stdin.close()
        proc.wait(timeout=10)


def case_markup(machine):
    with Serve(machine) as serve, Browser() as browser:
        sensors = api(serve)["sensors"]
        shown = open_page(browser, serve, len(sensors))
        time.sleep(3 * POLL)
        check(browser.js("return window.pwned === undefined;"),
              f"a device's script ran: window.pwned = {browser.js('return window.pwned;')}")
        for tag in ("img", "script:not([src])", "svg", "iframe", "b"):
            check(browser.js(f"return document.querySelectorAll('main {tag}').length;") == 0,
                  f"device text made a <{tag}> element")
        titles = {s["title"] for s in shown}
        for sensor in sensors:
            check(sensor["name"] in titles, f"{sensor['name']!r} is not shown as it is")
        headings = " ".join(s["device"] for s in shown)
        check("<svg onload=" in headings, f"the maker is not shown as text: {headings!r}")
        check_console(browser)


def case_alarm(machine):
    if not os.path.exists(machine):
        print(f"{machine} is not here", file=sys.stderr)
        sys.exit(SKIP)
    with Serve(machine) as serve, Browser() as browser:
        sensors = api(serve)["sensors"]
        in_alarm = {s["unique_id"] for s in sensors if any(p.get("alarms") for p in s["properties"])}
        faulty = {s["unique_id"] for s in sensors
                  if any(p["status"] == "fault" for p in s["properties"])}
        if not in_alarm:
            print("no reading of the machine is in alarm in this build", file=sys.stderr)
            sys.exit(SKIP)
        shown = {s["id"]: s for s in open_page(browser, serve, len(sensors))}
        for sensor_id, page in shown.items():
            check(page["alarm"] == (sensor_id in in_alarm), f"{sensor_id} alarm {page['alarm']}")
            flags = " ".join(r["flags"] for r in page["rows"])
            check(("ALARM" in flags) == (sensor_id in in_alarm), f"{sensor_id} flags {flags!r}")
            # A fault reads FAULT in place of its value, as the command line writes it.
            said = flags + " " + " ".join(r["value"] for r in page["rows"])
            check(("FAULT" in said) == (sensor_id in faulty), f"{sensor_id} reads {said!r}")
        check_console(browser)


# Every piece of text of every card, as the browser lays it out, against the box that holds it:
# the card, or the nearest box within it that clips what overflows it.
OVERFLOWS = """
const out = [];
for (const card of document.querySelectorAll("article.sensor")) {
  const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim()) continue;
    let box = card;
    for (let e = node.parentElement; e && e !== card; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.overflowX !== "visible") { box = e; break; }
    }
    const limit = box.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      if (r.width === 0) continue;
      if (r.left < limit.left - 0.5 || r.right > limit.right + 0.5)
        out.push(card.dataset.id + ": " + JSON.stringify(node.textContent.slice(0, 60))
                 + " spans " + Math.round(r.left) + ".." + Math.round(r.right)
                 + " in " + Math.round(limit.left) + ".." + Math.round(limit.right));
    }
  }
}
return out;
"""


def case_fit(*machines):
    for machine in machines:
        with Serve(machine) as serve, Browser() as browser:
            sensors = api(serve)["sensors"]
            open_page(browser, serve, len(sensors))
            # A few polls, so that the strips of states have runs.
            time.sleep(3 * POLL)
            for width in (800, 1280):
                browser.driver.set_window_size(width, 1000)
                inner = browser.until(10, f"a window {width} px wide",
                                      f"return window.innerWidth <= {width} && window.innerWidth;")
                time.sleep(2 * POLL)
                out = browser.js(OVERFLOWS)
                check(not out, f"text leaves its card at {inner} px on {os.path.basename(machine)}:\n"
                      + "\n".join(out[:20]))
            # Words are no chart: a switch, a fault or a text reads as a strip of its states.
            states = [(s["unique_id"], p["name"]) for s in sensors for p in s["properties"]
                      if "text" in p or p.get("states") or p["status"] == "fault"]
            strips = browser.js("""
              return [...document.querySelectorAll("article.sensor")].flatMap((a) =>
                [...a.querySelectorAll("tr")].filter((t) => t.querySelector(".timeline"))
                  .map((t) => a.dataset.id + " " + t.dataset.property));""")
            for sensor_id, name in states:
                check(f"{sensor_id} {name}" in strips, f"no strip of states for {sensor_id} {name}")
            # Numbers and limits as the command line writes them.
            shown = {s["id"]: s for s in browser.js(PAGE_STATE)}
            for sensor in sensors:
                for row, prop in zip(shown[sensor["unique_id"]]["rows"], sensor["properties"]):
                    moving = "value" in prop and not prop.get("states")
                    if moving and prop["status"] != "ok":
                        continue
                    check(row["value"].endswith(prop["display"].split(" ")[-1]) if moving
                          else row["value"] == prop["display"],
                          f"{sensor['unique_id']} {prop['name']} reads {row['value']!r}, "
                          f"not {prop['display']!r}")
            check_console(browser)
        print(f"{os.path.basename(machine)}: every card holds its text at 800 and 1280 px")


def case_offline(machine):
    # The namespace's own, which /sys/class/net of a sysfs mounted outside it is not.
    interfaces = sorted(name for _, name in socket.if_nameindex())
    if interfaces != ["lo"]:
        print(f"not in a network namespace of loopback only: {interfaces}", file=sys.stderr)
        sys.exit(SKIP)
    with Serve(machine) as serve, Browser() as browser:
        sensors = api(serve)["sensors"]
        shown = open_page(browser, serve, len(sensors))
        check(all(s["plot"] for s in shown if s["plot"] is not None), "plots without points")
        check(browser.js("return typeof Chart;") == "function", "Chart.js did not load")
        # A phone's width, in the dark: nothing wider than the screen.
        browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 360, "height": 740, "deviceScaleFactor": 2, "mobile": True})
        browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        time.sleep(2 * POLL)
        width = browser.js("return document.documentElement.scrollWidth;")
        check(width <= 360, f"the page is {width} px wide on a screen of 360")
        background = browser.js("return getComputedStyle(document.body).backgroundColor;")
        check(background == "rgb(17, 20, 24)", f"the dark background is {background}")
        check_console(browser)


CASES = {"api": case_api, "rows": case_rows, "live": case_live, "markup": case_markup,
         "alarm": case_alarm, "offline": case_offline, "fit": case_fit}
CASES[CASE](*ARGS)
print(f"ok: {CASE}")
