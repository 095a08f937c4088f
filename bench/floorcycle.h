#pragma once

// The floor of a reading cycle: the same exchange with the meter and the
// same append to a log as the monitor's, in bare C with no more system calls
// than they need. What the monitor costs beyond it is the monitor's own.
#ifdef __cplusplus
extern "C" {
#endif

// Opens the port (O_NOCTTY, O_NONBLOCK, flock), sets 115200 8N1 raw in one
// tcsetattr, writes "rx", reads to the first CR LF with 100 ms of silence at
// most, closes, and appends the line and CR LF to the log at `logPath`.
// Returns 0, or -1 when any step failed.
int floorCycle(const char *portPath, const char *logPath);

#ifdef __cplusplus
}
#endif
