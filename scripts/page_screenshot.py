#!/usr/bin/python3
"""A picture of serve's live page on a fake machine, in headless chromium:
  scripts/page_screenshot.py CLI MACHINE.umockdev OUTPUT.png [SECONDS]
The page polls for SECONDS (default 20) first, so that its plots have a history.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

cli, machine, output = sys.argv[1:4]
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/bus")
serve = subprocess.Popen(["umockdev-run", "-d", machine, "--", cli, "serve", "--listen",
                          "127.0.0.1:0", "--page-interval", "0.5"],
                         stderr=subprocess.PIPE, env=env, start_new_session=True)
profile = tempfile.mkdtemp(prefix="sensorscope-shot-")
try:
    found = None
    for line in serve.stderr:  # the exporter's log names the page's URL
        found = re.search(r'msg="Serving the live page" url=http://(127\.0\.0\.1:\d+)/', line.decode())
        if found:
            break
    if not found:
        sys.exit("page_screenshot: serve did not start")
    options = webdriver.ChromeOptions()
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--hide-scrollbars", "--window-size=1200,900",
                     "--force-device-scale-factor=1", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        driver.get(f"http://{found.group(1)}/")
        driver.execute_script("""const w = document.getElementById("window");
            w.value = "60"; w.dispatchEvent(new Event("change"));""")
        time.sleep(seconds)
        driver.save_screenshot(output)
        print(f"screenshot: wrote {output}")
    finally:
        driver.quit()
finally:
    os.killpg(serve.pid, signal.SIGTERM)
    try:
        serve.wait(timeout=10)
    except subprocess.TimeoutExpired:
        print("screenshot: serve did not end within 10 s of SIGTERM", file=sys.stderr)
        os.killpg(serve.pid, signal.SIGKILL)
        serve.wait()
    shutil.rmtree(profile, ignore_errors=True)
