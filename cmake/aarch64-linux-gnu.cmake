# Cross builds for 64-bit Arm Debian (Raspberry Pi OS and Debian 12 on
# arm64) from an amd64 Debian machine:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The arm64 libraries come from an arm64 Debian tree (the sysroot) that
# scripts/build-arm64.sh makes; Qt's code generators (moc, uic, rcc) are the
# host's own. Programs built here run under qemu-user, so plain `ctest` in
# the build folder runs the tests as arm64 binaries, and so do the tools
# that run during the build.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT NOXEL_ARM64_SYSROOT)
  if(DEFINED ENV{NOXEL_ARM64_SYSROOT})
    set(NOXEL_ARM64_SYSROOT "$ENV{NOXEL_ARM64_SYSROOT}")
  else()
    get_filename_component(NOXEL_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../.cache/arm64-sysroot" ABSOLUTE)
  endif()
endif()
if(NOT EXISTS "${NOXEL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu")
  message(FATAL_ERROR "No arm64 Debian tree at ${NOXEL_ARM64_SYSROOT}: "
                      "scripts/build-arm64.sh makes one, or set NOXEL_ARM64_SYSROOT")
endif()
# Try-compile projects see the same tree.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NOXEL_ARM64_SYSROOT)
set(ENV{NOXEL_ARM64_SYSROOT} "${NOXEL_ARM64_SYSROOT}")

set(CMAKE_SYSROOT "${NOXEL_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${NOXEL_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 tree's .pc files and prefixes their paths.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${NOXEL_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${NOXEL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${NOXEL_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's host tools and their CMake packages are the amd64 ones.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(Qt6HostInfo_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)

# The emulator finds the arm64 libraries in the tree; programs that an
# emulated program starts inherit QEMU_LD_PREFIX through the environment
# (the kernel hands them to qemu-user by their ELF header). Qt looks for its
# plugins only where a stat finds them, which qemu does not redirect into
# the tree, so it is told where they are.
# qemu-user 7.2 cannot start processes the way Qt does; a small preload
# (cmake/qemu-forkfd-fallback.c, built into the tree by
# scripts/build-arm64.sh) makes Qt use its plain fork instead.
find_program(NOXEL_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(NOXEL_QEMU_PRELOAD)
set(NOXEL_FORKFD_FALLBACK /usr/local/lib/aarch64-linux-gnu/noxel-qemu-forkfd.so)
if(EXISTS "${NOXEL_ARM64_SYSROOT}${NOXEL_FORKFD_FALLBACK}")
  set(NOXEL_QEMU_PRELOAD "LD_PRELOAD=${NOXEL_FORKFD_FALLBACK}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env "QEMU_LD_PREFIX=${NOXEL_ARM64_SYSROOT}"
    "QT_PLUGIN_PATH=${NOXEL_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/qt6/plugins" ${NOXEL_QEMU_PRELOAD}
    ${NOXEL_QEMU_AARCH64})

# The Debian package is for arm64; dpkg-shlibdeps reads the tree's libraries
# and package database.
set(NOXEL_DEBIAN_ARCHITECTURE arm64)
