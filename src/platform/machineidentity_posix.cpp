/*
 * Takes the first line of the machine ID file, or the host name when that gives nothing.
 */
#include "machineidentity.h"

#include <unistd.h>

#include <fstream>

std::string machineIdentity()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    return id.empty() ? computerName() : id;
}

std::string computerName()
{
    // The last byte is held back and stays zero, so a name cut to fit still ends.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
