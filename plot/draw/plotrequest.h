#pragma once

#include "logzone.h"
#include "nightplot.h"
#include "sky.h"
#include "skyjudge.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

enum class SummaryForm { None, Text, Json };

// What the command line asks for.
struct PlotRequest
{
    QStringList logPaths;
    QString plotPath; // empty: no picture (a summary only)
    PlotFormat format = PlotFormat::Png;
    QSize size;
    LogZone zone;
    std::optional<Site> site;
    SummaryForm summary = SummaryForm::None;
    SkyRule rule;
    // Added to every reading the plot, the summary, the calendar and the
    // export see (a cover glass or housing); the log stays as it is.
    double offset = 0;
    bool calendar = false;
    bool exportCsv = false; // the readings as a table, on standard output or into -o's .csv
};

// "52.52,13.40" or "52.52,13.40,34": none when it is not that, or off the globe.
std::optional<Site> siteFrom(const QString &text);

// The request, or none after saying on standard error what is wrong (or
// after --help and --version, which exit themselves).
std::optional<PlotRequest> plotRequestFrom(const QCoreApplication &app);

void complain(const QString &message);
