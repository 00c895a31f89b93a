#!/usr/bin/env bash
# The README's two commands on a fresh Debian 12: a chroot of `debootstrap --variant=minbase
# bookworm` with git, its own /proc, /dev and /dev/pts, a new read-only sysfs, in a mount and
# PID namespace of its own (so that nothing it mounts or starts outlives it), holding a clone of
# this tree's commit. As root, with no display: `./dev run` (which then runs the CLI) and
# `./dev test`. Says which of them failed.
#
#   scripts/fresh-machine.sh               run them
#   scripts/fresh-machine.sh --if-changed  run them only where the package lists of ./dev (or
#                                          this script) changed since the last passing run,
#                                          whose checksum is scripts/fresh-machine.sum
#
# The Debian mirror is the one this machine's apt uses. The bootstrapped system is cached as a
# tarball under build/fresh-machine/, and the packages apt fetches in the chroot too, so that
# a rerun is quicker; the chroot itself is made anew every run.
# FRESH_MACHINE_TIMEOUT bounds each of the two commands (seconds; default 3 hours), and
# SENSORSCOPE_JOBS, when set, is handed to ./dev.
set -euo pipefail
top=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
work="$top/build/fresh-machine"
sum_file="$top/scripts/fresh-machine.sum"
timeout_s=${FRESH_MACHINE_TIMEOUT:-10800}

say() { echo "fresh-machine: $*" >&2; }

# What a fresh machine depends on: the package lists of ./dev and this script.
lists_sum() {
  {
    sed -n '/^[A-Z_]*_PACKAGES=(/,/^)/p' "$top/dev"
    cat "$top/scripts/fresh-machine.sh"
  } | sha256sum | cut -d' ' -f1
}

# The first bookworm archive of this machine's apt sources (one-line and deb822 formats).
host_mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
           if ($(i + 1) == "bookworm") { print $i; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         { uris = ""; suites = ""; types = ""
           for (i = 1; i <= NF; i++) {
             if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
             if ($i ~ /^Suites:/) { suites = " " $i " " }
             if ($i ~ /^Types:/) { types = $i } }
           if (types ~ /deb( |$)/ && suites ~ / bookworm / && uris != "") {
             split(uris, u, /[ \t]+/); print u[1]; exit } }' "$file"
  done
}

inside() {
  # Runs in the new mount and PID namespaces: mounts, then the two commands.
  local root=$1
  mount --make-rprivate /
  mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
  mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$root/sys"
  mount -t tmpfs -o nosuid,mode=0755,size=64m tmpfs "$root/dev"
  local node
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    mknod -m 0666 "$root/dev/$name" c "$major" "$minor"
  done
  mkdir -p "$root/dev/pts" "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
  ln -s pts/ptmx "$root/dev/ptmx"
  ln -s /proc/self/fd "$root/dev/fd"
  ln -s /proc/self/fd/0 "$root/dev/stdin"
  ln -s /proc/self/fd/1 "$root/dev/stdout"
  ln -s /proc/self/fd/2 "$root/dev/stderr"
  mount -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$root/dev/shm"
  mount --bind "$work/apt-archives" "$root/var/cache/apt/archives"

  local -a env=(env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    TERM=dumb)
  [ -n "${SENSORSCOPE_JOBS:-}" ] && env+=("SENSORSCOPE_JOBS=$SENSORSCOPE_JOBS")
  local failed=() status
  for command in run test; do
    say "./dev $command in the chroot (log: build/fresh-machine/$command.log)"
    status=0
    timeout --kill-after=60 "$timeout_s" chroot "$root" "${env[@]}" \
      sh -c 'cd /root/sensorscope && exec ./dev "$0"' "$command" </dev/null \
      >"$work/$command.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
      say "./dev $command passed"
    else
      [ "$status" -eq 124 ] && say "./dev $command did not end within $timeout_s s"
      say "./dev $command FAILED (exit status $status); the end of its log:"
      tail -n 40 "$work/$command.log" >&2
      failed+=("./dev $command")
    fi
  done
  [ ${#failed[@]} -eq 0 ] || { say "failed: ${failed[*]}"; return 1; }
}

if [ "${1:-}" = --inside ]; then
  inside "$2"
  exit
fi

case "${1:-}" in
  "" | --if-changed) ;;
  *) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
if [ "${1:-}" = --if-changed ] && [ -f "$sum_file" ] && [ "$(cat "$sum_file")" = "$(lists_sum)" ]; then
  say "the package lists of ./dev are those of the last passing run: not run"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot, mounts)"; exit 2; }
for tool in debootstrap git unshare chroot; do
  command -v "$tool" >/dev/null || { say "needs $tool (./dev test installs it)"; exit 2; }
done

mirror=$(host_mirror | head -n 1)
[ -n "$mirror" ] || { say "this machine's apt sources name no bookworm archive"; exit 2; }
mkdir -p "$work/apt-archives"
# One run at a time: the chroot's mounts live in its own namespace, where no other run sees them.
exec 9>"$work/lock"
flock -n 9 || { say "another run holds $work/lock"; exit 2; }
tarball="$work/bookworm-minbase-git.tar.gz"
root="$work/root"
if findmnt -rno TARGET | grep -q "^$root\(/\|$\)"; then
  say "something is still mounted under $root: not removing it"
  exit 2
fi
rm -rf "$root"
mkdir -p "$root"

if [ ! -s "$tarball" ]; then
  say "bootstrapping bookworm (minbase, git) from $mirror into $tarball"
  timeout 1800 debootstrap --variant=minbase --include=git --make-tarball="$tarball.part" \
    bookworm "$work/tarball-work" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { say "debootstrap --make-tarball failed; see build/fresh-machine/debootstrap.log"; exit 1; }
  rm -rf "$work/tarball-work"
  mv "$tarball.part" "$tarball"
fi
say "unpacking bookworm (minbase, git) from the cached tarball"
timeout 1800 debootstrap --variant=minbase --include=git --unpack-tarball="$tarball" \
  bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { say "debootstrap failed; see build/fresh-machine/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A chroot has no init: package scripts must not start the services they install.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"

commit=$(git -C "$top" rev-parse HEAD)
git -C "$top" diff --quiet HEAD || say "the tree has changes that are not committed: testing $commit as it is committed"
git clone --quiet --no-checkout "$top" "$root/root/sensorscope"
git -C "$root/root/sensorscope" checkout --quiet --detach "$commit"

status=0
# Ended with this script (a timeout's TERM, ^C): the namespace's first process, and with it
# everything started in the chroot, goes too.
unshare --mount --pid --fork --kill-child "$0" --inside "$root" &
inner=$!
trap 'kill "$inner" 2>/dev/null; wait "$inner"; exit 130' INT TERM
wait "$inner" || status=$?
trap - INT TERM
if [ "$status" -eq 0 ]; then
  lists_sum >"$sum_file"
  say "passed on $commit; recorded in scripts/fresh-machine.sum"
  rm -rf "$root"
fi
exit "$status"
