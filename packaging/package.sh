# shellcheck shell=bash
# `./dev package`: builds the Debian package from a copy of the tree, checks it with lintian,
# installs it with apt as a user would, checks the installed programs, and purges it again.
# Sourced by ./dev, whose helpers (ensure_packages, as_root, jobs) it uses.

PACKAGE_DIR=build/package
PACKAGE_NAME=sensorscope
PYTHON_PACKAGE_NAME=python3-sensorscope
DESKTOP_ID=io.github.sensorscope.SensorScope

# The tree as git sees it (tracked and new files, without what .gitignore names), so that
# neither earlier builds nor the package build itself end up in the source tree.
stage_source() {
  local dest=$1
  rm -rf "$PACKAGE_DIR"
  mkdir -p "$dest"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$dest"
  else
    tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$dest"
  fi
}

package_fail() {
  echo "dev package: $*" >&2
  exit 1
}

# check_installed_gui: the window comes up on the offscreen platform and stays up, and on an X
# server it maps a window of its own.
check_installed_gui() {
  local pid
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen /usr/bin/sensorscope &
  pid=$!
  sleep 1
  kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; package_fail "sensorscope exited within a second on the offscreen platform"; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "ok: sensorscope starts on the offscreen platform and stays up"

  # shellcheck disable=SC2016
  xvfb-run -a -s '-screen 0 800x600x24 -nolisten tcp' bash -c '
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY /usr/bin/sensorscope & pid=$!
    found=$(timeout 15 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$found" ] && echo "ok: sensorscope maps its window \"$(xdotool getwindowname "$found")\" on an X server"
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    [ -n "$found" ]' || package_fail "sensorscope showed no window on the X server within 15 s"
}

# check_installed_manual PROGRAM: `man PROGRAM` finds the page the package installed.
check_installed_manual() {
  local page=/usr/share/man/man1/$1.1.gz
  dpkg-query -L "$PACKAGE_NAME" | grep -qx "$page" || package_fail "the package does not install $page"
  # Minimal images tell dpkg to drop manual pages as it unpacks.
  if [ ! -e "$page" ] && grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "skipped: this machine's dpkg configuration excludes manual pages, so 'man $1' is not checked"
    return 0
  fi
  [ "$(man -w "$1" 2>/dev/null)" = "$page" ] || package_fail "'man $1' does not find $page"
  echo "ok: 'man $1' finds $page"
}

# check_installed_wayland: on a Wayland compositor the window names the installed desktop entry
# as its app id, which is how docks and task bars find its name and icon.
check_installed_wayland() {
  local runtime socket=sensorscope-check compositor app_id tries=0
  runtime=$(mktemp -d)
  XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=$socket --idle-time=0 \
    >"$PACKAGE_DIR/weston.log" 2>&1 &
  compositor=$!
  until [ -S "$runtime/$socket" ] || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  app_id=$(XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
    timeout 10 /usr/bin/sensorscope 2>&1 |
    sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)").*/\1/p' | head -n 1) || true
  kill "$compositor" 2>/dev/null || true
  wait "$compositor" 2>/dev/null || true
  rm -rf "$runtime"
  [ -n "$app_id" ] || package_fail "sensorscope opened no window on the Wayland compositor (see $PACKAGE_DIR/weston.log)"
  [ "$app_id" = "$DESKTOP_ID" ] ||
    package_fail "on Wayland the window names the desktop entry \"$app_id\", not \"$DESKTOP_ID\""
  echo "ok: on a Wayland compositor the window names its desktop entry $app_id"
}

check_installed_cli() {
  if ! dpkg -L "$PACKAGE_NAME" | grep -qx /usr/bin/sensorscope-cli; then
    [ -e cli/CMakeLists.txt ] && package_fail "the tree has cli/, but the package does not install /usr/bin/sensorscope-cli"
    echo "skipped: sensorscope-cli is not part of this tree, so 'sensorscope-cli props' and its manual page are not checked"
    return 0
  fi
  diff -u tests/data/props.txt <(/usr/bin/sensorscope-cli props) ||
    package_fail "'sensorscope-cli props' differs from tests/data/props.txt"
  echo "ok: 'sensorscope-cli props' prints the $(wc -l <tests/data/props.txt) lines of tests/data/props.txt"
  check_installed_manual sensorscope-cli
}

# check_installed_textfile: the textfile mode's service and timer are installed, the timer not
# enabled, and both pass systemd-analyze verify.
check_installed_textfile() {
  local service=/lib/systemd/system/sensorscope-textfile.service
  local timer=/lib/systemd/system/sensorscope-textfile.timer out
  for file in "$service" "$timer"; do
    dpkg-query -L "$PACKAGE_NAME" | grep -qx "$file" || package_fail "the package does not install $file"
  done
  [ "$(systemctl is-enabled sensorscope-textfile.timer 2>/dev/null)" != enabled ] ||
    package_fail "installing the package enabled sensorscope-textfile.timer"
  out=$(systemd-analyze verify --man=no "$timer" "$service" 2>&1) ||
    package_fail "systemd-analyze verify finds fault with the textfile units: $out"
  echo "ok: $service and $timer are installed, the timer not enabled, and pass systemd-analyze verify"
}

# check_installed_exporter: the units are installed but neither enabled nor running, and pass
# systemd-analyze verify; the program is linked with its libraries; the installed `serve`
# answers a scrape.
check_installed_exporter() {
  local unit=/lib/systemd/system/sensorscope-exporter.service socket=/lib/systemd/system/sensorscope-exporter.socket
  local out pid url tries=0 needed library
  for file in "$unit" "$socket" /etc/default/sensorscope-exporter /usr/bin/sensorscope-exporter; do
    dpkg-query -L "$PACKAGE_NAME" | grep -qx "$file" || package_fail "the package does not install $file"
  done
  for each in sensorscope-exporter.service sensorscope-exporter.socket; do
    [ "$(systemctl is-enabled "$each" 2>/dev/null)" != enabled ] ||
      package_fail "installing the package enabled $each"
  done
  echo "ok: $unit and $socket are installed and not enabled"
  # The manual is checked on its own: a minimal image may have dropped it.
  out=$(systemd-analyze verify --man=no "$socket" "$unit" 2>&1) ||
    package_fail "systemd-analyze verify finds fault with the installed units: $out"
  echo "ok: systemd-analyze verify passes the installed units"
  needed=$(LC_ALL=C readelf -d /usr/bin/sensorscope-exporter | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in libmicrohttpd libgnutls libz; do
    grep -q "^$library\.so" <<<"$needed" ||
      package_fail "sensorscope-exporter is not linked with $library: $needed"
  done
  ! grep -Eq '^lib(yaml-cpp|crypt)\.so' <<<"$needed" ||
    package_fail "sensorscope-exporter is linked with the web configuration's libraries: $needed"
  local module
  module=$(dpkg -L sensorscope | grep '/sensorscope/web-config\.so$') ||
    package_fail "the package has no web configuration module"
  needed=$(LC_ALL=C readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for library in libyaml-cpp libcrypt; do
    grep -q "^$library\.so" <<<"$needed" ||
      package_fail "$module is not linked with $library: $needed"
  done
  ! LC_ALL=C readelf -d /usr/bin/sensorscope-cli | grep -q 'NEEDED.*libmicrohttpd' ||
    package_fail "sensorscope-cli is linked with libmicrohttpd"
  echo "ok: sensorscope-exporter is linked with libmicrohttpd, GnuTLS and zlib, $module with yaml-cpp and libxcrypt; sensorscope-cli with none"
  out=$(mktemp)
  /usr/bin/sensorscope-cli serve --web.listen-address 127.0.0.1:0 >"$out" 2>&1 &
  pid=$!
  until url=$(grep -o 'http://[^ ]*/metrics$' "$out") || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  [ -n "$url" ] && python3 -c 'import sys, urllib.request; body = urllib.request.urlopen(sys.argv[1], timeout=10).read(); sys.exit(b"sensorscope_build_info" not in body)' "$url" ||
    { kill "$pid" 2>/dev/null; package_fail "the installed 'sensorscope-cli serve' answered no scrape: $(cat "$out")"; }
  kill -TERM "$pid"
  wait "$pid" || package_fail "'sensorscope-cli serve' did not end cleanly on SIGTERM"
  rm -f "$out"
  echo "ok: the installed 'sensorscope-cli serve' answers a scrape at $url and ends on SIGTERM"
  check_installed_web_config
  check_installed_manual sensorscope-exporter
}

# check_installed_web_config: the installed `serve` reads a web configuration file and asks a
# client without the file's credentials for them.
check_installed_web_config() {
  local dir out pid url status tries=0
  dir=$(mktemp -d)
  python3 -c 'import sys, warnings; warnings.simplefilter("ignore"); import crypt; print("basic_auth_users:\n  check: \x27%s\x27" % crypt.crypt("check", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)))' >"$dir/web.yml"
  out=$dir/out
  /usr/bin/sensorscope-cli serve --web.listen-address 127.0.0.1:0 --web.config.file "$dir/web.yml" >"$out" 2>&1 &
  pid=$!
  until url=$(grep -o 'http://[^ ]*/metrics$' "$out") || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  status=$(python3 -c 'import sys, urllib.error, urllib.request
try:
    urllib.request.urlopen(sys.argv[1], timeout=10)
    print(200)
except urllib.error.HTTPError as e:
    print(e.code)' "$url" 2>/dev/null)
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  [ "$status" = 401 ] ||
    { package_fail "the installed 'sensorscope-cli serve --web.config.file' answered ${status:-nothing}, not 401: $(cat "$out")"; }
  rm -rf "$dir"
  echo "ok: the installed 'sensorscope-cli serve' reads its web configuration and asks for credentials"
}

check_installed_desktop() {
  local entry icon
  entry=/usr/share/applications/$DESKTOP_ID.desktop
  [ -f "$entry" ] || package_fail "no desktop entry at $entry"
  desktop-file-validate "$entry" || package_fail "$entry does not validate"
  grep -qxE 'Categories=(.*;)?System;(.*)?' "$entry" || package_fail "$entry is not in the System category"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    package_fail "the icon $icon of $entry is not installed in the hicolor theme"
  echo "ok: $entry validates, is in the System category, and its icon $icon is installed"
  check_installed_manual sensorscope
}

# check_installed_python: the module imports from the installed package in Debian's Python,
# outside the source tree, with its compiled extension, its compat layer, its stubs and its
# reference in pydoc; a Manager enters and leaves on this machine, whatever sensors it has.
check_installed_python() {
  local dir=/usr/lib/python3/dist-packages/sensorscope file out
  for file in __init__.py compat.py _sensorscope.pyi py.typed; do
    dpkg-query -L "$PYTHON_PACKAGE_NAME" | grep -qx "$dir/$file" ||
      package_fail "$PYTHON_PACKAGE_NAME does not install $dir/$file"
  done
  dpkg-query -L "$PYTHON_PACKAGE_NAME" | grep -q "^$dir/_sensorscope\.cpython-.*\.so$" ||
    package_fail "$PYTHON_PACKAGE_NAME installs no compiled extension in $dir"
  out=$(cd / && env -u PYTHONPATH /usr/bin/python3 -c 'import sensorscope' 2>&1) ||
    package_fail "python3 -c 'import sensorscope' fails with the installed package: $out"
  echo "ok: python3 -c 'import sensorscope' works with the installed package"
  # shellcheck disable=SC2016
  out=$(cd / && env -u PYTHONPATH DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/sensorscope-check /usr/bin/python3 -c '
import sensorscope, sensorscope.compat
assert sensorscope.__file__.startswith("/usr/lib/python3/dist-packages/"), sensorscope.__file__
with sensorscope.Manager() as manager:
    sensors = manager.sensors()
    for sensor in sensors:
        sensor.read()
sensorscope.compat.sensors_temperatures()
print(len(sensors))' 2>&1) ||
    package_fail "the installed module failed to list and read this machine's sensors: $out"
  echo "ok: the installed module lists and reads this machine's $out sensors, and its compat layer answers"
  out=$(cd / && env -u PYTHONPATH /usr/bin/python3 -m pydoc sensorscope 2>&1) || package_fail "pydoc sensorscope failed: $out"
  grep -q "class Manager" <<<"$out" || package_fail "pydoc sensorscope shows no Manager"
  out=$(cd / && env -u PYTHONPATH /usr/bin/python3 -m pydoc sensorscope.compat 2>&1) || package_fail "pydoc sensorscope.compat failed: $out"
  grep -q "sensors_temperatures(fahrenheit" <<<"$out" || package_fail "pydoc sensorscope.compat shows no sensors_temperatures"
  echo "ok: pydoc gives the reference of sensorscope and sensorscope.compat"
}

# check_purged PACKAGE FILE_LIST: nothing the package installed is left, not even its own
# folders.
check_purged() {
  local package=$1 list=$2 path left=()
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' &&
    package_fail "$package is still installed after apt-get purge"
  while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    # A folder that another package also ships stays, as it should; so does a link to a folder
    # that the system itself keeps (/lib on a merged /usr).
    [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    [ -d "$path" ] && [ -L "$path" ] && [ "$(dirname "$path")" = / ] && continue
    left+=("$path")
  done <"$list"
  [ ${#left[@]} -eq 0 ] || package_fail "left behind after apt-get purge of $package: ${left[*]}"
  echo "ok: apt-get purge removed all $(wc -l <"$list") paths of $package"
}

cmd_package() {
  ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
  local version arch src deb python_deb changes files python_files
  version=$(dpkg-parsechangelog -S Version)
  arch=$(dpkg --print-architecture)
  src=$PACKAGE_DIR/$PACKAGE_NAME-$version
  deb=$PWD/$PACKAGE_DIR/${PACKAGE_NAME}_${version}_$arch.deb
  python_deb=$PWD/$PACKAGE_DIR/${PYTHON_PACKAGE_NAME}_${version}_$arch.deb
  changes=$PACKAGE_DIR/${PACKAGE_NAME}_${version}_$arch.changes

  echo "== building $(basename "$deb") in $PACKAGE_DIR/ =="
  stage_source "$src"
  (cd "$src" && dpkg-buildpackage -b -us -uc -j"$(jobs)") >"$PACKAGE_DIR/build.log" 2>&1 ||
    { tail -n 40 "$PACKAGE_DIR/build.log" >&2; package_fail "dpkg-buildpackage failed; the whole log is in $PACKAGE_DIR/build.log"; }
  [ -f "$deb" ] || package_fail "dpkg-buildpackage did not build $deb"
  [ -f "$python_deb" ] || package_fail "dpkg-buildpackage did not build $python_deb"

  echo "== lintian =="
  lintian --fail-on error --display-info "$changes" || package_fail "lintian reports errors"
  echo "ok: lintian reports no errors"

  echo "== installing with apt =="
  trap 'as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q "$PACKAGE_NAME" "$PYTHON_PACKAGE_NAME" >/dev/null 2>&1 || true' EXIT
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "$deb" "$python_deb"
  files=$PACKAGE_DIR/installed-files.txt
  dpkg-query -L "$PACKAGE_NAME" >"$files"
  python_files=$PACKAGE_DIR/installed-python-files.txt
  dpkg-query -L "$PYTHON_PACKAGE_NAME" >"$python_files"

  echo "== checking the installed package =="
  check_installed_desktop
  check_installed_cli
  check_installed_exporter
  check_installed_textfile
  check_installed_gui
  check_installed_wayland
  check_installed_python

  echo "== removing it again =="
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -q "$PACKAGE_NAME" "$PYTHON_PACKAGE_NAME"
  trap - EXIT
  check_purged "$PACKAGE_NAME" "$files"
  check_purged "$PYTHON_PACKAGE_NAME" "$python_files"
  echo "dev package: $(basename "$deb") and $(basename "$python_deb") build, install, run and purge cleanly"
}
