#include "readinglogfile.h"

// Placeholder until the log file layer lands.
void ReadingLogFile::create(const std::function<std::string()> &makeName)
{
    fileName_ = makeName();
}

void ReadingLogFile::appendLine(std::string_view) {}
