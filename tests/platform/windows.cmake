# The Windows platform layer against the real Windows interfaces, under Wine
# in the MinGW-w64 cross builds (cmake/mingw-w64.cmake, cmake/mingw-w64-qt.cmake):
# what only Windows runs of the programs registered in CMakeLists.txt.

# Regional settings: Windows takes them from the user's region, which Wine
# takes from the Unix locale it starts in. It keeps the region in the
# prefix's registry and writes it anew for each program that starts in
# another locale, so a test of a region of its own runs alone: beside
# another, it can read the other's separators.
set_tests_properties(tst_regionalsettings PROPERTIES
  ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT};LC_ALL=de_DE.UTF-8;NOXEL_EXPECT_REGION=de" RUN_SERIAL ON)
add_test(NAME tst_regionalsettings_default COMMAND tst_regionalsettings)
set_tests_properties(tst_regionalsettings_default PROPERTIES
  ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT};LC_ALL=C.UTF-8;NOXEL_EXPECT_REGION=en" TIMEOUT 300
  LABELS platform RUN_SERIAL ON)

# The meter port through a Wine COM port onto the simulated meter's pty. The
# meter is a program of the build machine, built alongside.
include(ExternalProject)
ExternalProject_Add(noxel_wine_host
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/host
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/host
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=c++ -DNOXEL_VERSION=${PROJECT_VERSION}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
# The whole simulated meter too, for the window's and the program's tests.
set(NOXEL_WINE_HOST_SIM ${CMAKE_CURRENT_BINARY_DIR}/host/sim/noxel-meter-sim CACHE INTERNAL "")
# The replies in the order of the rows that name them, each followed by the
# line that shows nothing of it is left over.
add_dependencies(tst_meterport noxel_wine_host)
add_test(NAME tst_meterport_on_com5
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/withscriptedmeter.sh
          ${CMAKE_CURRENT_BINARY_DIR}/host/noxel-scripted-meter ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:tst_meterport> good next longest next silent next lone-cr next too-long next)
set_tests_properties(tst_meterport_on_com5 PROPERTIES
  ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT}" TIMEOUT 120 RUN_SERIAL ON LABELS platform)
