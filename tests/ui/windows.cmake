# The main window as a Windows program under Wine, in the Windows build with
# Qt (scripts/build-windows.sh): on COM12 onto the Linux simulated meter
# (tests/platform builds it for the build machine), once in a region with a
# decimal point and once with a decimal comma, set in the Wine prefix.
noxel_add_windows_qt_test(tst_windows_window SOURCES tst_windows_window.cpp ../support/formfixture.h
                          LIBS noxel_ui)
add_dependencies(tst_windows_window noxel_wine_host)
foreach(region IN ITEMS point comma)
  set(separator .)
  if(region STREQUAL comma)
    set(separator ,)
  endif()
  add_test(NAME tst_windows_window_decimal_${region}
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/support/withsimulatedmeter.sh ${NOXEL_WINE_HOST_SIM}
            ${CMAKE_CROSSCOMPILING_EMULATOR} COM12 ${separator}
            $<TARGET_FILE:tst_windows_window> -platform offscreen)
  set_tests_properties(tst_windows_window_decimal_${region} PROPERTIES
    ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT}" TIMEOUT 300 RUN_SERIAL ON LABELS ui)
endforeach()
