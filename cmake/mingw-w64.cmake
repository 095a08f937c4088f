# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64),
# tests run under Wine (wine64):
#   scripts/build-windows.sh --qt-test
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DNOXEL_WINDOWS_PREFIXES=$PWD/.cache/windows/qt-6.4.2-test
#   cmake --build build-windows && ctest --test-dir build-windows
# This builds the parts without Qt only: core, the Windows platform layer,
# the server and their tests (NOXEL_QT_FREE_ONLY), which need Qt Core and
# Qt Test for Windows alone. The whole program is scripts/build-windows.sh's
# (cmake/mingw-w64-qt.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-qt.cmake)

set(NOXEL_QT_FREE_ONLY ON CACHE BOOL "Build only the parts without Qt (core, platform, server) and their tests" FORCE)
