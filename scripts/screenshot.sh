#!/usr/bin/env bash
# Regenerates the README screenshots of the window on a virtual X server:
#   docs/screenshot-props.png   after "Props."
#   docs/screenshot-categ.png   after "Activate" and "Categ.", with the sensors of a fake machine
#                               from tests/devices/ when there is one, else of this machine
#   docs/screenshot-page.png    serve's live page on the fake machine of limits, in headless chromium
#
#   scripts/screenshot.sh [MACHINE]    MACHINE names tests/devices/MACHINE.umockdev
#                                      (default: the one with the most devices)
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

# Where the buttons are in the window's client area.
declare -A BUTTON=([Activate]="264 54" [Categ.]="264 150" [Props.]="264 238")

ensure_tools() {
  local missing=() tool pkg
  for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick umockdev-run:umockdev \
    chromium:chromium chromedriver:chromium-driver; do
    pkg=${tool#*:}
    command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "${display_file:-}"
}
trap cleanup EXIT

start_xvfb() {
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
  pids+=($!)
  local tries=0
  until [ -s "$display_file" ]; do
    sleep 0.1
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
  done
  DISPLAY=:$(head -n 1 "$display_file")
  export DISPLAY
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM
}

# start_window [umockdev-run options...]: prints the id of the window once it is shown.
start_window() {
  if [ $# -gt 0 ]; then
    umockdev-run "$@" -- build/release/app/sensorscope >/dev/null 2>&1 &
  else
    build/release/app/sensorscope >/dev/null 2>&1 &
  fi
  pids+=($!)
  timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1
}

click() { # click WINDOW BUTTON
  # shellcheck disable=SC2086
  xdotool mousemove --sync --window "$1" ${BUTTON[$2]} click 1
  sleep 0.5
}

shoot() { # shoot WINDOW FILE
  import -window "$1" -define png:exclude-chunks=date,time "$2"
  echo "screenshot: wrote $2"
}

ensure_tools
./dev build
start_xvfb

# The fake machine with the most devices shows the most of the listing.
richest_machine() {
  local file
  for file in tests/devices/*.umockdev; do
    echo "$(grep -c '^P: ' "$file") $(basename "$file" .umockdev)"
  done | sort -k1,1nr -k2,2 | awk 'NR == 1 { print $2 }'
}

machine_args=()
machines=(tests/devices/*.umockdev)
if [ -e "${machines[0]}" ]; then
  machine=tests/devices/${1:-$(richest_machine)}.umockdev
  [ -f "$machine" ] || { echo "screenshot: no fake machine $machine" >&2; exit 1; }
  machine_args=(-d "$machine")
  echo "screenshot: the sensors of the fake machine $machine"
else
  echo "screenshot: tests/devices/ holds no fake machine, so the sensors are this machine's"
fi

window=$(start_window "${machine_args[@]}")
[ -n "$window" ] || { echo "screenshot: the window did not show" >&2; exit 1; }
click "$window" Props.
shoot "$window" docs/screenshot-props.png
click "$window" Activate
click "$window" Categ.
shoot "$window" docs/screenshot-categ.png

# The live page on the machine of limits, alarms and faults after half a minute of readings,
# its plots over the last minute.
[ -f /usr/share/javascript/chart.js/chart.min.js ] || ensure_packages_page=libjs-chart.js
/usr/bin/python3 -c 'import selenium' 2>/dev/null || ensure_packages_page="${ensure_packages_page:-} python3-selenium"
if [ -n "${ensure_packages_page:-}" ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # shellcheck disable=SC2086
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $ensure_packages_page
fi
/usr/bin/python3 scripts/page_screenshot.py build/release/cli/sensorscope-cli \
  tests/devices/limits-superio.umockdev docs/screenshot-page.png 30
