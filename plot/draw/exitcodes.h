#pragma once

// The exit codes of noxel-zenitor-plot, as the manual page lists them.
enum ExitCode {
    kPlotted = 0,
    kUsageError = 1,
    kFileError = 2,
    kNotAReadingLog = 3,
    kNoReadings = 4,
};
