// Opens the port named on the command line once and prints why it failed, as
// the silence notice would say it, or "opened". The meter port test starts it
// as another user, so that file modes count even when the tests run as root.
//
//   openport PORT
#include "meterport.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    MeterPort port;
    port.open(argv[1]);
    const std::string why = describePortFault(port.openFault());
    std::printf("%s\n", why.empty() ? "opened" : why.c_str());
    return 0;
}
