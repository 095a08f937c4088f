#pragma once

// Puts the calling thread behind the program's others on a busy computer:
// on POSIX ten steps nicer for this thread alone (threadpriority_posix.cpp), on
// Windows a priority below normal (threadpriority_windows.cpp). For the
// server's threads, so that on a two-core station a burst of clients takes
// only what the reading cycle leaves.
void lowerCallingThreadPriority();
