# The main window as a Windows program under Wine, in the Windows build with
# Qt (scripts/build-windows.sh): on COM12 onto the Linux simulated meter
# (tests/platform builds it for the build machine), once in a region with a
# decimal point and once with a decimal comma, set in the Wine prefix.
noxel_add_test(tst_windows_window SOURCES tst_windows_window.cpp ../support/windowfixture.h LIBS noxel_ui NO_TEST)
add_dependencies(tst_windows_window noxel_wine_host)
foreach(region IN ITEMS point comma)
  set(separator .)
  if(region STREQUAL comma)
    set(separator ,)
  endif()
  # The results go to a file (Z: is the build machine's root under Wine),
  # which the wrapper shows.
  set(results ${CMAKE_CURRENT_BINARY_DIR}/tst_windows_window_${region}.txt)
  string(REPLACE "/" "\\" windows_results "Z:${results}")
  add_test(NAME tst_windows_window_decimal_${region}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/withsimulatedmeter.sh ${NOXEL_WINE_HOST_SIM}
            ${CMAKE_CROSSCOMPILING_EMULATOR} COM12 ${separator}
            $<TARGET_FILE:tst_windows_window> -platform offscreen -o ${windows_results},txt)
  set_tests_properties(tst_windows_window_decimal_${region} PROPERTIES
    ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT};NOXEL_WINE_TEST_LOG=${results}" TIMEOUT 300 RUN_SERIAL ON LABELS ui)
endforeach()
