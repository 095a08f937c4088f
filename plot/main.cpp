// noxel-zenitor-plot: draws a reading log into a PNG or SVG file, with the
// night's summary and the sky's twilight, or many logs as a season's heat
// map, without a display.

#include "calendarcommand.h"
#include "exitcodes.h"
#include "nightcommand.h"
#include "noxelversion.h"
#include "plotrequest.h"

#include <QApplication>

int main(int argc, char **argv)
{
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
    return request->calendar ? drawCalendar(*request) : drawNight(*request);
}
