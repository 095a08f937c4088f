#pragma once

// The logging model of noxel-meter-sim: chosen by --logging=RECORDS[,SEED],
// with options of its own (see kLoggingHelp).
bool asksForLoggingModel(int argc, char **argv);
int runLoggingModel(int argc, char **argv);

extern const char kLoggingHelp[];
