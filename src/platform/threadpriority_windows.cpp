/*
 * Sets a fixed Win32 priority, so repeating the call changes nothing.
 */
#include "threadpriority.h"

#include <windows.h>

void lowerCallingThreadPriority()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
