#pragma once

#include <string>

// Gives the calling process a network and a name service of its own, so a
// test can look names up without any name server being asked: a network
// namespace with only its loopback up, and the hosts file, resolver
// configuration and name-service switch bind-mounted from `folder` (files
// named hosts, resolv.conf, nsswitch.conf the caller writes first). Call
// it first thing in main(), while the process has one thread. Empty on
// success; otherwise why not (not root, no namespaces in this sandbox),
// and the process is unchanged.
std::string enterPrivateNetwork(const std::string &folder);
