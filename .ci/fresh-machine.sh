#!/bin/sh
# The README's commands as a new user meets them: each on a clean, minimal
# Debian 12 (debootstrap --variant=minbase with git and ca-certificates),
# with nothing installed by hand, as root and without a display.
#
#   1. the quick start: scripts/run-monitor.sh until it has printed three
#      readings of the simulated meter;
#   2. in the same tree, the Release package (scripts/build-package.sh);
#   3. that package installed with apt-get into a fresh tree, and the
#      monitor started there against noxel-meter-sim until it logs readings;
#   4. the test command, scripts/run-tests.sh, in a fresh tree.
#
#   .ci/fresh-machine.sh [quickstart|package|tests|all]   (all by default)
#
# The pristine tree is made once and kept in .cache/; every step works in a
# fresh copy of it. Downloaded packages are kept in .cache/ too, so a later
# run fetches only what changed; the trees themselves start empty.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
what=${1:-all}

SUITE=bookworm
# The archives this machine's apt already uses (DEBIAN_MIRROR and
# DEBIAN_SECURITY_MIRROR override them).
MIRROR=$(scripts/apt-mirror.sh main)
SECURITY_MIRROR=$(scripts/apt-mirror.sh security)
CACHE=$top/.cache
PRISTINE=$CACHE/debian12-minbase
ARCHIVES=$CACHE/apt-archives
TREES=$CACHE/fresh-trees

step() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }
seconds() { date +%s; }

[ "$(id -u)" -eq 0 ] || { echo "$0: runs as root (debootstrap, chroot)" >&2; exit 2; }
commit=$(git rev-parse HEAD)

if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

make_pristine() {
  [ -e "$PRISTINE/.noxel-pristine" ] && return 0
  step "A clean Debian 12 in $PRISTINE"
  rm -rf "$PRISTINE" "$PRISTINE.new"
  mkdir -p "$CACHE"
  debootstrap --variant=minbase --include=git,ca-certificates "$SUITE" "$PRISTINE.new" "$MIRROR" \
    >"$CACHE/debootstrap.log" 2>&1 || { tail -n 20 "$CACHE/debootstrap.log"; exit 1; }
  cat >"$PRISTINE.new/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb $SECURITY_MIRROR $SUITE-security main
EOF
  # What every installed machine has and debootstrap leaves to the
  # installer: a name for itself and for loopback.
  echo noxel-fresh >"$PRISTINE.new/etc/hostname"
  printf '127.0.0.1\tlocalhost\n127.0.1.1\tnoxel-fresh\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' \
    >"$PRISTINE.new/etc/hosts"
  rm -f "$PRISTINE.new"/var/cache/apt/archives/*.deb
  touch "$PRISTINE.new/.noxel-pristine"
  mv "$PRISTINE.new" "$PRISTINE"
}

# A fresh copy of the pristine tree at $TREES/$1.
fresh_tree() {
  tree=$TREES/$1
  rm -rf "$tree"
  mkdir -p "$TREES"
  cp -a "$PRISTINE" "$tree"
  printf '%s\n' "$tree"
}

in_tree() {
  tree=$1
  shift
  "$top/.ci/in-tree.sh" "$tree" "$ARCHIVES" "$@"
}

# The commit under test, cloned into the tree as a user would clone it.
clone_into() {
  rm -rf "$1/root/noxel-zenitor"
  git clone -q --no-local "$top" "$1/root/noxel-zenitor"
  git -C "$1/root/noxel-zenitor" checkout -q "$commit"
}

# Runs `$2...` in tree $1 in the background, its output into $OUT, and
# waits until $OUT holds $READINGS lines of readings (or the command ends,
# or $BOUND seconds pass). Sets $first to the seconds until the first one.
READING_LINE='^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9],[0-9]'
run_until_readings() {
  tree=$1
  shift
  started=$(seconds)
  first=""
  setsid "$top/.ci/in-tree.sh" "$tree" "$ARCHIVES" "$@" >"$OUT" 2>&1 &
  runner=$!
  while :; do
    count=$(grep -c "$READING_LINE" "$OUT" || true)
    [ -z "$first" ] && [ "$count" -ge 1 ] && first=$(($(seconds) - started))
    [ "$count" -ge "$READINGS" ] && break
    kill -0 "$runner" 2>/dev/null || break
    [ $(($(seconds) - started)) -lt "$BOUND" ] || break
    sleep 1
  done
  kill -TERM "-$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  [ "$count" -ge "$READINGS" ] || { tail -n 40 "$OUT"; echo "no $READINGS readings in $OUT" >&2; exit 1; }
}

quickstart() {
  step "Quick start on a clean machine: scripts/run-monitor.sh"
  tree=$(fresh_tree quickstart)
  clone_into "$tree"
  OUT=$TREES/quickstart.out READINGS=3 BOUND=1800
  run_until_readings "$tree" sh -c 'cd /root/noxel-zenitor && exec scripts/run-monitor.sh'
  grep "$READING_LINE" "$OUT" | head -n 3
  quickstart_first=$first
  echo "quick start: first reading ${first} s after the command"
}

package() {
  step "The Release package: scripts/build-package.sh"
  tree=$TREES/quickstart
  [ -d "$tree/root/noxel-zenitor" ] || { tree=$(fresh_tree quickstart) && clone_into "$tree"; }
  started=$(seconds)
  in_tree "$tree" sh -c 'cd /root/noxel-zenitor && exec scripts/build-package.sh' >"$TREES/package.out" 2>&1 ||
    { tail -n 40 "$TREES/package.out"; exit 1; }
  package_time=$(($(seconds) - started))
  deb=$(ls "$tree"/root/noxel-zenitor/build-release/noxel-zenitor_*.deb)
  echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, built in ${package_time} s"

  step "The package installed on a clean machine"
  target=$(fresh_tree installed)
  cp "$deb" "$target/root/"
  OUT=$TREES/installed.out READINGS=2 BOUND=900
  run_until_readings "$target" sh -eu -c '
    cd /root
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./noxel-zenitor_*.deb >/dev/null
    mkdir -p night && cd night
    noxel-meter-sim --scenario=steady --link=/root/night/meter >/dev/null &
    n=0; while [ ! -e meter ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    QT_QPA_PLATFORM=offscreen noxel-zenitor -c=/root/night/meter &
    # The log once it holds two readings, then the monitor runs on until
    # it is stopped.
    n=0; while [ "$(cat ./*.csv 2>/dev/null | wc -l)" -lt 3 ] && [ $n -lt 600 ]; do sleep 0.2; n=$((n + 1)); done
    tr -d "\r" <"$(ls ./*.csv)"
    wait'
  grep "$READING_LINE" "$OUT" | head -n 2
  installed_first=$first
  echo "installed package: first reading logged ${first} s after apt-get install"
}

tests() {
  step "The test command on a clean machine: scripts/run-tests.sh"
  tree=$(fresh_tree tests)
  clone_into "$tree"
  started=$(seconds)
  status=0
  in_tree "$tree" sh -c 'cd /root/noxel-zenitor && exec scripts/run-tests.sh' || status=$?
  tests_time=$(($(seconds) - started))
  echo "test command: ${tests_time} s, exit status $status"
  return "$status"
}

make_pristine
quickstart_first="" installed_first="" package_time="" tests_time=""
case "$what" in
  quickstart) quickstart ;;
  package) package ;;
  tests) tests ;;
  all) quickstart; package; tests ;;
  *) echo "usage: $0 [quickstart|package|tests|all]" >&2; exit 2 ;;
esac

step "Done"
[ -n "$quickstart_first" ] && echo "quick start:       first reading after ${quickstart_first} s"
[ -n "$package_time" ] && echo "Release package:   ${package_time} s"
[ -n "$installed_first" ] && echo "installed package: first reading after ${installed_first} s"
[ -n "$tests_time" ] && echo "test command:      ${tests_time} s"
rm -rf "$TREES"
