// A Windows test program under Wine has no console window, and Qt Test
// would then hand its report to the debugger's channel, which no one reads:
// set before main, this keeps it on stdout, where ctest shows it.
#include <QByteArray>

namespace {

const bool kReportOnStdout = qputenv("QT_FORCE_STDERR_LOGGING", QByteArray("1"));

} // namespace
