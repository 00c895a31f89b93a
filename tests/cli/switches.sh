#!/usr/bin/env bash
# A user without access to /dev/input on a fake convertible laptop, with UPower running on a
# private system bus: switches.sh CLI MACHINE.umockdev
#
# The lid and the dock read from UPower and say so, in text and in JSON; with UPower gone, they
# say why they cannot be read. As root, the binary runs as nobody, with the event nodes root's
# alone as on a desktop; otherwise the mocked nodes have no answer to EVIOCGSW.
set -uo pipefail
cli=$1 machine=$2
python=/usr/bin/python3
tmp=$(mktemp -d)
chmod 0755 "$tmp"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

for tool in dbus-daemon umockdev-run; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
"$python" -c 'import dbusmock' 2>/dev/null || skip "python3-dbusmock is not installed"
# umockdev's preload library comes before the sanitizer runtime in a sanitizer build.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Every user may connect, as to a real system bus.
cat >"$tmp/bus.conf" <<'EOF'
<busconfig>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
EOF
dbus-daemon --nofork --print-address=1 --config-file="$tmp/bus.conf" >"$tmp/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/address" ] && break; sleep 0.1; done
[ -s "$tmp/address" ] || fail "dbus-daemon gave no address"
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$tmp/address")
export DBUS_SYSTEM_BUS_ADDRESS

upower_up() {
  "$python" -c 'import dbus, sys
sys.exit(0 if dbus.SystemBus().name_has_owner("org.freedesktop.UPower") else 1)' 2>/dev/null
}

# start_upower PARAMETERS: UPower from dbusmock's template; its pid in $upower.
start_upower() {
  "$python" -m dbusmock --system -l /dev/null --template upower -p "$1" &
  upower=$!
  pids+=("$upower")
  for _ in $(seq 100); do upower_up && return; sleep 0.1; done
  fail "the UPower stand-in did not come up"
}

stop_upower() {
  kill "$upower"
  wait "$upower" 2>/dev/null
  for _ in $(seq 100); do upower_up || return; sleep 0.1; done
  fail "the UPower stand-in did not go"
}

as_user=""
[ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && as_user=yes

# show ARGS...: `show --all ARGS` on the machine, as the user; its output in $tmp/out.
show() {
  AS_USER=$as_user umockdev-run -d "$machine" -- sh -c '
    cli=$1; shift
    # No ACPI lid state, whatever the machine under the test has.
    mkdir -p "$UMOCKDEV_DIR/proc/acpi/button/lid"
    if [ -n "$AS_USER" ]; then
      chmod -R a+rwX "$UMOCKDEV_DIR"
      chmod 0600 "$UMOCKDEV_DIR"/dev/input/event*
      exec setpriv --reuid=65534 --regid=65534 --clear-groups "$cli" show --all "$@"
    fi
    exec "$cli" show --all "$@"' show "$cli" "$@" >"$tmp/out" 2>"$tmp/err" \
    || fail "show $* exited $?: $(cat "$tmp/err")"
}

# check_json LID DOCK: the lid's and the dock's JSON readings; each "value:source" or
# "reason:<part of the reason>".
check_json() {
  "$python" - "$tmp/out" "$1" "$2" <<'EOF' || fail "show --json: see above"
import json, sys
sensors = {s["name"]: s for s in json.load(open(sys.argv[1]))}
def reading(sensor, name):
    return next(p for p in sensors[sensor]["properties"] if p["name"] == name)
for (sensor, name), want in zip([("Lid Switch", "SwitchState"),
                                 ("Intel Virtual Switches", "Dock")], sys.argv[2:]):
    got = reading(sensor, name)
    kind, expected = want.split(":", 1)
    if kind == "reason":
        ok = got["value"] is None and expected in got.get("reason", "")
    else:
        ok = got["status"] == "ok" and got["value"] == float(kind) and got["source"] == expected
    if not ok:
        print(f"{sensor} {name}: {json.dumps(got)}, wanted {want}", file=sys.stderr)
        sys.exit(1)
EOF
}

start_upower '{"LidIsClosed": true, "IsDocked": true}'
show -v
grep -A5 '^Lid Switch$' "$tmp/out" | grep -Eq '^  SwitchState: +[^ ]+ \(UPower\)$' \
  || fail "the closed lid: $(grep -A5 '^Lid Switch$' "$tmp/out")"
grep -A8 '^Intel Virtual Switches$' "$tmp/out" | grep -Eq '^  Dock: +[^ ]+ \(UPower\)$' \
  || fail "the dock: $(grep -A8 '^Intel Virtual Switches$' "$tmp/out")"
show --json
check_json 1:UPower 1:UPower
stop_upower

start_upower '{"LidIsClosed": false, "IsDocked": false}'
show --json
check_json 0:UPower 0:UPower
stop_upower

show -v
grep -A5 '^Lid Switch$' "$tmp/out" | grep -Eq '^  SwitchState: +\(.*UPower is not running.*\)$' \
  || fail "without UPower: $(grep -A5 '^Lid Switch$' "$tmp/out")"
show --json
check_json "reason:UPower is not running" "reason:UPower is not running"
echo "PASS"
