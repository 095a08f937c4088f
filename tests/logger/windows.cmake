# noxel-zenitor-logger.exe under Wine on COM7, onto the Linux simulated
# logging meter that tests/platform builds for the build machine.
add_test(NAME tst_logger_on_com7
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows_logger.sh ${NOXEL_WINE_HOST_SIM} ${CMAKE_CROSSCOMPILING_EMULATOR}
          $<TARGET_FILE:noxel-zenitor-logger>)
set_tests_properties(tst_logger_on_com7 PROPERTIES
  ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT}" TIMEOUT 300 RUN_SERIAL ON LABELS logger)
