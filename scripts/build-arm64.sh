#!/bin/sh
# Cross-builds Noxel Zenitor for 64-bit Arm (Raspberry Pi OS, Debian 12 on
# arm64) on an amd64 Debian 12 machine, runs the tests as arm64 programs
# under qemu-user, makes the arm64 Debian package, checks it, and installs
# and starts it in a clean arm64 Debian tree.
#
#   scripts/build-arm64.sh              everything
#   scripts/build-arm64.sh --no-chroot  without the install check
#
# Runs as root: it installs packages, lets the kernel hand arm64 programs to
# qemu, and makes two arm64 Debian trees with debootstrap in .cache/ (the
# build's libraries, and a clean one to install the package in), about
# 700 MB. The host's
# own packages are never touched beyond adding the cross compiler and qemu:
# the arm64 libraries live only in those trees.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

check_chroot=yes
[ "${1-}" = "--no-chroot" ] && check_chroot=no

BUILD=${BUILD:-build-arm64}
SYSROOT=${NOXEL_ARM64_SYSROOT:-$top/.cache/arm64-sysroot}
CHROOT=${NOXEL_ARM64_CHROOT:-$top/.cache/arm64-chroot}
MIRROR=$(scripts/apt-mirror.sh main)
SECURITY_MIRROR=$(scripts/apt-mirror.sh security)
SUITE=bookworm
export NOXEL_ARM64_SYSROOT="$SYSROOT"

# What the program and its tests link against, and what the tests load at
# run time (the offscreen and image plugins, ALSA's plugins); the server's
# HTTP library, the INDI driver's libraries, the MQTT client library and the
# plot's libnova.
SYSROOT_PACKAGES="libc6-dev libstdc++-12-dev \
  qt6-base-dev libqt6opengl6-dev libgl-dev qt6-charts-dev qt6-serialport-dev \
  qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-image-formats-plugins \
  libcanberra-dev libcanberra0 libasound2-dev libasound2-plugins \
  libsndfile1-dev libxcb1-dev libcpp-httplib-dev nlohmann-json3-dev libindi-dev libmosquitto-dev \
  libnova-dev"

step() { printf '\n== %s\n' "$*"; }
seconds() { date +%s; }

# --- Host tools -------------------------------------------------------------
step "Host packages"
./scripts/install-deps.sh
HOST_PACKAGES="g++-aarch64-linux-gnu qemu-user-static debootstrap dpkg-dev file \
  util-linux qt6-base-dev qt6-base-dev-tools"
missing=""
for p in $HOST_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi

# The kernel starts arm64 programs through qemu, so that a test program can
# start the arm64 simulator or monitor like any other program. Debian's
# qemu-user-static ships the registration; systemd loads it at boot, but a
# container or a machine without systemd may not have.
step "arm64 programs through qemu"
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
  cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
fi
grep -q '^enabled' /proc/sys/fs/binfmt_misc/qemu-aarch64

# --- arm64 Debian trees -----------------------------------------------------
# Runs a command in an arm64 tree, in a private mount namespace so that its
# /proc and /dev go away with it whatever happens.
in_tree() {
  tree=$1
  shift
  cp /etc/resolv.conf "$tree/etc/resolv.conf"
  unshare --mount --propagation private sh -eu -c '
    tree=$1; shift
    mount -t proc proc "$tree/proc"
    mount --rbind /dev "$tree/dev"
    exec chroot "$tree" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 HOME=/root "$@"' sh "$tree" "$@"
}

# Makes a minimal arm64 Debian 12 at $1 unless it is there already: a copy
# of the first one made (debootstrap's second stage is slow under qemu).
BASE=$top/.cache/arm64-base
make_tree() {
  tree=$1
  [ -e "$tree/.noxel-tree" ] && return 0
  if [ ! -e "$BASE/.noxel-tree" ]; then
    rm -rf "$BASE"
    mkdir -p "$(dirname "$BASE")"
    debootstrap --arch=arm64 --variant=minbase --foreign "$SUITE" "$BASE" "$MIRROR" >"$BASE.log" 2>&1 ||
      { tail -n 20 "$BASE.log"; exit 1; }
    nice -n 15 chroot "$BASE" /debootstrap/debootstrap --second-stage >>"$BASE.log" 2>&1 ||
      { tail -n 20 "$BASE.log"; exit 1; }
    cat >"$BASE/etc/apt/sources.list" <<EOF
deb $MIRROR $SUITE main
deb $MIRROR $SUITE-updates main
deb $SECURITY_MIRROR $SUITE-security main
EOF
    rm -f "$BASE"/var/cache/apt/archives/*.deb
    touch "$BASE/.noxel-tree"
  fi
  rm -rf "$tree"
  cp -a "$BASE" "$tree"
  in_tree "$tree" apt-get update -qq
}

# Installs packages into an arm64 tree: apt in the tree chooses them and
# their dependencies, the host's dpkg unpacks them (natively: dpkg itself is
# slow under qemu), and dpkg in the tree configures them when $2 is
# "configure" (a tree only built against needs no configuring).
install_in_tree() {
  tree=$1
  configure=$2
  shift 2
  in_tree "$tree" apt-get install -y -qq --download-only --no-install-recommends "$@" >/dev/null
  debs=$(find "$tree/var/cache/apt/archives" -maxdepth 1 -name '*.deb')
  if [ -n "$debs" ]; then
    # Maintainer scripts still run inside the tree (chrooted) under qemu.
    dpkg --root="$tree" --force-architecture --force-depends --unpack $debs >"$tree.unpack.log" 2>&1 ||
      { grep -v -e 'architecture (arm64) does not match' -e 'overriding problem' "$tree.unpack.log" | tail -n 20; exit 1; }
    rm -f $debs
  fi
  if [ "$configure" = configure ]; then
    in_tree "$tree" dpkg --configure -a >/dev/null
  fi
}

step "arm64 build tree $SYSROOT"
started=$(seconds)
if [ "$(cat "$SYSROOT/.noxel-packages" 2>/dev/null)" != "$SYSROOT_PACKAGES" ]; then
  rm -rf "$SYSROOT"
  make_tree "$SYSROOT"
  install_in_tree "$SYSROOT" unpack-only $SYSROOT_PACKAGES
  # Absolute links (libm.so and friends) would point out of the tree when
  # the cross linker reads them from the host; make them relative.
  find "$SYSROOT/usr/lib/aarch64-linux-gnu" -maxdepth 1 -type l -lname '/*' | while read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$SYSROOT$target")" "$link"
  done
  # The emulator looks up every absolute path in the tree first: the host's
  # own devices (the pseudo-terminals above all) must be the ones found.
  rm -rf "${SYSROOT:?}"/dev/*
  echo "$SYSROOT_PACKAGES" >"$SYSROOT/.noxel-packages"
fi
# The preload that lets Qt start processes under qemu-user (see the
# toolchain file); the emulator finds it in the tree.
fallback=$SYSROOT/usr/local/lib/aarch64-linux-gnu/noxel-qemu-forkfd.so
mkdir -p "$(dirname "$fallback")"
aarch64-linux-gnu-gcc --sysroot="$SYSROOT" -O2 -Wall -Wextra -shared -fPIC \
  -o "$fallback" cmake/qemu-forkfd-fallback.c -ldl
echo "arm64 build tree ready ($(($(seconds) - started)) s)"

# --- Build ------------------------------------------------------------------
step "Cross build in $BUILD"
launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" $launcher \
  -DNOXEL_SOAK_CYCLES="${NOXEL_SOAK_CYCLES:-300}" >/dev/null
started=$(seconds)
nice -n 15 cmake --build "$BUILD" -j2
build_time=$(($(seconds) - started))

# --- Tests under emulation --------------------------------------------------
step "Tests as arm64 programs under qemu"
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
started=$(seconds)
tests_passed=yes
XDG_RUNTIME_DIR="$runtime_dir" ctest --test-dir "$BUILD" --output-on-failure -j2 --timeout 900 ||
  tests_passed=no
test_time=$(($(seconds) - started))

# --- Package ----------------------------------------------------------------
step "Debian package"
rm -f "$BUILD"/noxel-zenitor_*_arm64.deb
(cd "$BUILD" && cpack >/dev/null)
deb=$(ls "$BUILD"/noxel-zenitor_*_arm64.deb)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

# Every program and library in the package must be an arm64 one.
unpacked=$(mktemp -d)
trap 'rm -rf "$runtime_dir" "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
elves=0
for f in $(find "$unpacked" -type f); do
  kind=$(file -b "$f")
  case "$kind" in
  ELF*)
    elves=$((elves + 1))
    echo "$f: $kind" | sed "s|$unpacked||"
    case "$kind" in
    *"ARM aarch64"*) ;;
    *) echo "not an arm64 program: $f" >&2 && exit 1 ;;
    esac
    ;;
  esac
done
[ "$elves" -gt 0 ] || { echo "no programs in the package" >&2 && exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ]
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6'

# --- Install check ----------------------------------------------------------
if [ "$check_chroot" = yes ]; then
  step "Installing the package in a clean arm64 Debian 12 ($CHROOT)"
  make_tree "$CHROOT"
  cp "$deb" "$CHROOT/tmp/noxel-zenitor.deb"
  # apt resolves the package's dependencies from Debian's arm64 archive; dpkg
  # in the tree then installs the package only if they are all there.
  install_in_tree "$CHROOT" configure /tmp/noxel-zenitor.deb
  in_tree "$CHROOT" dpkg -i /tmp/noxel-zenitor.deb >/dev/null
  in_tree "$CHROOT" sh -eu -c '
    rm -rf /tmp/night && mkdir /tmp/night && cd /tmp/night
    noxel-meter-sim --scenario=steady --link=/tmp/night/meter >/dev/null &
    sim=$!
    n=0; while [ ! -e meter ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    QT_QPA_PLATFORM=offscreen noxel-zenitor -c=/tmp/night/meter >monitor.out 2>&1 &
    monitor=$!
    # Header and one reading: at most a minute at emulated speed.
    n=0; lines=0
    while [ $n -lt 60 ]; do
      sleep 1; n=$((n + 1))
      log=$(ls *.csv 2>/dev/null | head -n 1)
      [ -n "$log" ] && lines=$(wc -l <"$log") && [ "$lines" -ge 2 ] && break
    done
    kill $monitor $sim 2>/dev/null || true
    wait 2>/dev/null || true
    cat monitor.out
    [ "${lines:-0}" -ge 2 ] || { echo "no reading logged" >&2; exit 1; }
    echo "log $log:"; tr -d "\r" <"$log"'
fi

step "Done"
echo "package:    $deb ($(stat -c %s "$deb") bytes)"
echo "build:      ${build_time} s"
echo "tests:      ${test_time} s under qemu, all passed: $tests_passed"
[ "$tests_passed" = yes ]
