# What the Windows suites share, in the MinGW-w64 cross builds, whose tests
# run under Wine: GoogleTest, built from Debian's source package, for the
# layers without Qt (CI's Windows build, cmake/mingw-w64.cmake, has no Qt
# for Windows), and noxel_add_windows_test(name sources...), a test program
# that links the platform layer and carries its folder's name as a label.

set(NOXEL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${NOXEL_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

function(noxel_add_windows_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE noxel_platform GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT}" TIMEOUT 120
                                          LABELS ${folder})
endfunction()
