# Every test is a Qt Test program run by CTest, built the same way for
# Linux and, in the MinGW-w64 cross builds, for Windows, where ctest runs it
# under Wine (CMAKE_CROSSCOMPILING_EMULATOR). The folders mirror the source,
# and each test carries its folder's name as a label: `ctest -L core` runs
# the pure logic alone.
#
#   noxel_add_test(name SOURCES files... [LIBS targets...] [NO_TEST])
#
# NO_TEST builds the program only, for a caller whose add_test runs it in a
# setting of its own.

if(WIN32)
  # Windows programs of the build find Qt's and MinGW's DLLs through
  # WINEPATH. Wine passes no QT_* variable on: window tests name their
  # platform on the command line.
  cmake_path(GET Qt6_DIR PARENT_PATH qt_cmake_dir)
  cmake_path(GET qt_cmake_dir PARENT_PATH qt_lib_dir)
  cmake_path(GET qt_lib_dir PARENT_PATH qt_prefix)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  cmake_path(GET libgcc PARENT_PATH mingw_gcc_dlls)
  set(dll_folders ${qt_prefix}/bin ${mingw_gcc_dlls} /usr/x86_64-w64-mingw32/lib)
  list(TRANSFORM dll_folders PREPEND "Z:")
  # One variable holding a Windows path list: its semicolons escaped.
  list(JOIN dll_folders "\\;" winepath)
  set(NOXEL_TEST_ENVIRONMENT "WINEDEBUG=-all;WINEPATH=${winepath}")
  set(NOXEL_WINE_ENVIRONMENT "${NOXEL_TEST_ENVIRONMENT}")
else()
  set(NOXEL_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;NOXEL_BUILD_DIR=${CMAKE_BINARY_DIR}")
endif()

function(noxel_add_test name)
  cmake_parse_arguments(ARG "NO_TEST" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(WIN32)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/reporttostdout.cpp)
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
  if(ARG_NO_TEST)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME folder)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${NOXEL_TEST_ENVIRONMENT}" TIMEOUT 300 LABELS ${folder})
endfunction()
