#!/bin/sh
# Installs what is missing, builds Noxel Zenitor in Release in its own folder
# (build-release) and makes the Debian package there:
#   build-release/noxel-zenitor_VERSION-1_ARCH.deb
# Install it with: sudo apt-get install ./build-release/noxel-zenitor_*.deb
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --package

BUILD=build-release
launcher=""
command -v ccache >/dev/null 2>&1 && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086 # $launcher is one option or none
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release $launcher \
  -DNOXEL_BUILD_TESTS=OFF -DNOXEL_BUILD_BENCH=OFF -DNOXEL_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/noxel-zenitor_*.deb
(cd "$BUILD" && cpack >/dev/null)
ls "$BUILD"/noxel-zenitor_*.deb
