# Cross build of Qt and of the whole program for 64-bit Windows with
# Debian's MinGW-w64; scripts/build-windows.sh uses it for both. The
# libraries built for Windows (Qt, libnova, libmosquitto) are found under
# the folders of NOXEL_WINDOWS_PREFIXES, a list given at configure time; the
# host's own Qt of the same version supplies moc, rcc and uic.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compilers.cmake)

if(NOXEL_WINDOWS_PREFIXES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${NOXEL_WINDOWS_PREFIXES})
  list(APPEND CMAKE_PREFIX_PATH ${NOXEL_WINDOWS_PREFIXES})
endif()
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
