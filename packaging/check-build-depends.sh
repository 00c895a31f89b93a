#!/usr/bin/env bash
# Checks that debian/control asks for every package that ./dev installs to build, so that a
# change to one list cannot leave the Debian package unbuildable or unrunnable.
#   check-build-depends.sh <top of the tree>
set -euo pipefail
top=$1

# Packages of BUILD_PACKAGES that are no build dependency of the Debian package, and why.
# Those marked "run" must be dependencies of the binary package instead.
not_build_depends='
build-essential -   always present where Debian packages are built
ninja-build     -   dh builds with make
qt6-qpa-plugins run needed to run, not to build
'

words() { tr -s ' \t,\n' '\n' | sed '/^$/d' | sort -u; }

# The named field of debian/control, continuation lines joined, without version constraints,
# architecture or profile qualifiers, and with alternatives as separate names.
field() {
  awk -v name="$1" '
    /^[^ \t]/ { inside = (tolower($0) ~ "^" tolower(name) ":") }
    inside { sub(/^[^ \t][^:]*:/, ""); print }
  ' "$top/debian/control" | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' \
    -e 's/|/,/g' -e 's/:any//g' | words
}

build_packages=$(sed -n '/^BUILD_PACKAGES=(/,/^)/p' "$top/dev" | sed -e '1d' -e '$d' -e 's/#.*//' | words)
[ -n "$build_packages" ] || { echo "found no BUILD_PACKAGES in $top/dev" >&2; exit 1; }
excluded=$(awk 'NF { print $1 }' <<<"$not_build_depends" | sort -u)
run_only=$(awk '$2 == "run" { print $1 }' <<<"$not_build_depends" | sort -u)
build_depends=$(field Build-Depends)
depends=$(field Depends)

status=0
report() { # report WHAT LIST
  [ -z "$2" ] && return 0
  echo "$1: $(tr '\n' ' ' <<<"$2")" >&2
  status=1
}
report "in BUILD_PACKAGES of ./dev but not in Build-Depends of debian/control" \
  "$(comm -23 <(comm -23 <(echo "$build_packages") <(echo "$excluded")) <(echo "$build_depends"))"
report "needed to run but not in Depends of debian/control" \
  "$(comm -23 <(echo "$run_only") <(echo "$depends"))"
[ $status -eq 0 ] && echo "debian/control covers the $(wc -l <<<"$build_packages") packages of BUILD_PACKAGES in ./dev"
exit $status
