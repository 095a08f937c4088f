# Cross build of Qt and of the whole program for 64-bit Windows with
# Debian's MinGW-w64; scripts/build-windows.sh uses it for both. The
# libraries built for Windows (Qt, libnova, libmosquitto) are found under
# the folders of NOXEL_WINDOWS_PREFIXES, a list given at configure time.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compilers.cmake)

if(NOXEL_WINDOWS_PREFIXES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${NOXEL_WINDOWS_PREFIXES})
endif()
