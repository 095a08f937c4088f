#include "machineidentity.h"

#include <unistd.h>

#include <fstream>

std::string machineIdentity()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    if (id.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        id = host;
    }
    return id;
}
