// noxel-zenitor-plot: draws a reading log into a PNG or SVG file, with the
// night's summary and the sky's twilight, or many logs as a season's heat
// map, without a display.

#include "calendarcommand.h"
#include "exitcodes.h"
#include "exportcommand.h"
#include "nightcommand.h"
#include "noxelversion.h"
#include "plotrequest.h"

#include <QApplication>

#include <cstdio>

namespace {

// The tool says on standard error only what is its own (complain()); Qt's
// own notes (QStandardPaths on XDG_RUNTIME_DIR for root, a service or a cron
// job, font and platform remarks) say nothing about the logs. What stops
// Qt still gets through.
void onlyFatalQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "noxel-zenitor-plot: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(onlyFatalQtMessages);
    // The plot is only ever drawn into a file: no display is needed, and none
    // is looked for unless the caller asks for a platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("noxel-zenitor-plot"));
    QApplication::setApplicationVersion(QStringLiteral(NOXEL_VERSION));

    const std::optional<PlotRequest> request = plotRequestFrom(app);
    if (!request)
        return kUsageError;
    if (request->exportCsv)
        return exportTable(*request);
    return request->calendar ? drawCalendar(*request) : drawNight(*request);
}
