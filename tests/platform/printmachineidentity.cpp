// Prints the machine's identity, for the server platform test to read it in
// a process whose view of the system it has changed.
#include "machineidentity.h"

#include <cstdio>

int main()
{
    std::printf("%s\n", machineIdentity().c_str());
    return 0;
}
