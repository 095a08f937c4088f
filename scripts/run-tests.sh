#!/bin/sh
# Installs what is missing, checks the format of the sources, builds the
# program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs the whole suite (including a short fuzzing run of the parsers
# and the server's answers);
# then cross-builds core, the Windows platform layer and the server with
# MinGW-w64, with the same Qt Test programs against a Qt Core and Qt Test
# built for Windows, and runs them under Wine. Every build treats a warning
# as an error.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# Every C and C++ source of the tree; build folders (build*) and hidden ones
# stay out.
find . -type d \( -name 'build*' -o -name '.?*' \) -prune -o \
  \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -type f -print0 |
  xargs -0 clang-format-14 --dry-run --Werror

export NOXEL_WARNINGS_AS_ERRORS=ON

BUILD=build-test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOXEL_SANITIZE=ON \
  -DNOXEL_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD" -j2

runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR="$runtime_dir"
# Qt's own libraries are not instrumented; their one-off allocations at exit
# are not ours to chase.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# A few seconds of fuzzing per target; the long run is in fuzz/run.sh.
./fuzz/run.sh 5

ctest --test-dir "$BUILD" --output-on-failure -j2

# The Windows suite, in a fresh Wine prefix. One wineserver for the whole
# run, so that each test program starts in a fraction of a second.
WINDOWS_BUILD=build-windows
./scripts/build-windows.sh --qt-test
cmake -S . -B "$WINDOWS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DNOXEL_WINDOWS_PREFIXES="$(pwd)/.cache/windows/qt-6.4.2-test" \
  -DNOXEL_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$WINDOWS_BUILD" -j2
WINEPREFIX="$runtime_dir/wine"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$runtime_dir"' EXIT
mkdir -p "$WINEPREFIX"
# Quiet: the server takes a COM port's pty as its terminal, and dumps all its
# objects when the pty's far end hangs up after the serial test. wineboot
# starts Wine's services (the network one the server's tests use among them)
# here: one a test started would keep ctest waiting for its output.
/usr/lib/wine/wineserver -p 2>/dev/null
/usr/lib/wine/wine64 wineboot -i 2>/dev/null
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure
