#pragma once

#include <string>

// What a test process could make its own, and why not where it could not.
struct PrivateNetwork
{
    // A network namespace with only its loopback up: nothing sent can leave
    // the machine, no name server outside it can be reached.
    std::string networkProblem;
    // The hosts file, resolver configuration and name-service switch
    // bind-mounted from the caller's folder, in a mount namespace of its own
    // whose mounts reach no other process.
    std::string namesProblem;
};

// Gives the calling process a network and a name service of its own, so a
// test can look names up without any name server being asked. `folder`
// holds the files hosts, resolv.conf and nsswitch.conf the caller writes
// first. Call it first thing in main(), while the process has one thread.
// A part that cannot be had (not root; a sandbox without namespaces; a
// chroot whose root is no mount point) says why and leaves the process as
// it was in that respect: the network part is tried first and stands on
// its own.
PrivateNetwork enterPrivateNetwork(const std::string &folder);

// The same, with the name files written into `folder` first: `hosts` as
// the hosts file, a resolver that asks only a name server on 127.0.0.1
// (none listens unless the test serves one) and waits `nameServerWaitS`
// for its one try, and the hosts file before any name server.
PrivateNetwork enterPrivateNetworkWithNames(const std::string &folder, const std::string &hosts,
                                            int nameServerWaitS);
