# The server under Wine in the MinGW-w64 cross build: the real StationServer
# in the test's own process on a free loopback port, fed through the board,
# asked over Winsock (see tests/windows.cmake).

function(noxel_add_windows_server_test name)
  noxel_add_windows_test(${name} ${name}.cpp windowsstation.h winsockclient.h loopbackaddress.h)
  target_link_libraries(${name} PRIVATE noxel_server)
  # Discovery answers on UDP port 32227 of loopback; a datagram reaches
  # only one of the servers that share it, so they take turns.
  set_tests_properties(${name} PROPERTIES RESOURCE_LOCK alpaca-discovery)
endfunction()

noxel_add_windows_server_test(tst_windows_server)
noxel_add_windows_server_test(tst_windows_hostileclients)

# The same answers where the user's region writes a decimal comma.
add_test(NAME tst_windows_server_decimal_comma COMMAND tst_windows_server)
set_tests_properties(tst_windows_server_decimal_comma PROPERTIES
  ENVIRONMENT "${NOXEL_WINE_ENVIRONMENT};LC_ALL=de_DE.UTF-8;NOXEL_EXPECT_DECIMAL_COMMA=1" TIMEOUT 120
  LABELS server RESOURCE_LOCK alpaca-discovery)
