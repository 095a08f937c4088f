# The hostile clients under Wine in the MinGW-w64 cross build, which has no
# monitor program: they meet the real server in the test's own process
# (servedstation.h).

noxel_add_test(tst_hostileclients SOURCES tst_hostileclients.cpp LIBS noxel_server noxel_platform)
# Discovery answers on UDP port 32227 of loopback; a datagram reaches only
# one of the servers that share it, so they take turns.
set_tests_properties(tst_hostileclients PROPERTIES RESOURCE_LOCK alpaca-discovery)
# A region of its own, which Wine keeps for the whole prefix (see the
# platform tests' windows.cmake): alone.
set_tests_properties(tst_stationserver_decimal_comma PROPERTIES RUN_SERIAL ON)
