/*
 * Leaves the standard streams alone and counts standard error as seen.
 */
#include "console.h"

void useParentConsole() {}

bool standardErrorIsSeen()
{
    return true;
}

void showStartFailure(const std::string &, const std::string &) {}
