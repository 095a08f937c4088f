#include "numberformat.h"

// Placeholder until the formatter lands.
std::string formatFixed2(double, const RegionalSettings &)
{
    return "0.00";
}
