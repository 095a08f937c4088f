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

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

#ifdef Q_OS_WIN
// The offscreen platform draws text only with the fonts of one folder, and
// Windows keeps its own where Qt does not look: the package brings the
// fonts the plot is drawn with in fonts\ beside the tool, the same DejaVu
// as on Linux. Asked of the system, as the folder the tool was started from
// need not be its own.
void useTheToolsOwnFonts()
{
    if (qEnvironmentVariableIsSet("QT_QPA_FONTDIR"))
        return;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return;
    QString folder = QString::fromWCharArray(path, static_cast<qsizetype>(length));
    folder.truncate(folder.lastIndexOf(QLatin1Char('\\')) + 1);
    qputenv("QT_QPA_FONTDIR", (folder + QStringLiteral("fonts")).toLocal8Bit());
}
#endif

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(onlyFatalQtMessages);
    // The plot is only ever drawn into a file: no display is needed, and none
    // is looked for unless the caller asks for a platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    useTheToolsOwnFonts();
#endif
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
