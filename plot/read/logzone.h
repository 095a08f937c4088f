#pragma once

#include "logtimeline.h"

#include <QString>

#include <optional>

// The zone a log's wall-clock times are read in: the drawing machine's own,
// or one named by its IANA name ("Europe/Berlin"), from the system's zone
// database through Qt.
struct LogZone
{
    QString name;
    ZoneYearSource years;
};

LogZone systemLogZone();
// None when the system does not know the name.
std::optional<LogZone> namedLogZone(const QString &ianaName);
