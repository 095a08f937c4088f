# The programs as a Windows user meets them, under Wine, in the Windows
# build with Qt (scripts/build-windows.sh): the monitor on a COM port with
# the server asked from the Linux side and the plot tool on its log; and
# the installer, which that script makes after the build, in a fresh prefix.
set(NOXEL_LINUX_PLOT "" CACHE FILEPATH
  "A Linux noxel-zenitor-plot whose summary the Windows one must match (optional)")
# The programs from the folder the packages are made of (scripts/build-windows.sh
# stages it before the tests), with only what the packages ship.
set(NOXEL_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/stage/noxel-zenitor-${PROJECT_VERSION})
add_test(NAME tst_windows_program
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_program.sh ${NOXEL_WINE_HOST_SIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
          ${NOXEL_WINDOWS_STAGE} ${NOXEL_LINUX_PLOT})
set_tests_properties(tst_windows_program PROPERTIES ENVIRONMENT WINEDEBUG=-all TIMEOUT 300 RUN_SERIAL ON LABELS app
  REQUIRED_FILES ${NOXEL_WINDOWS_STAGE}/noxel-zenitor-plot.exe)

set(NOXEL_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/noxel-zenitor-${PROJECT_VERSION}-setup.exe)
add_test(NAME tst_windows_installer
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_installer.sh ${NOXEL_WINE_HOST_SIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
          ${NOXEL_WINDOWS_SETUP})
set_tests_properties(tst_windows_installer PROPERTIES TIMEOUT 300 RUN_SERIAL ON LABELS app
  REQUIRED_FILES ${NOXEL_WINDOWS_SETUP})
