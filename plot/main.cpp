// noxel-zenitor-plot: draws a whole night's reading log into a PNG or SVG
// file, without a display.

#include "nightplot.h"
#include "readinglog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <optional>
#include <variant>

namespace {

// Exit codes, as the manual page lists them.
enum ExitCode {
    kPlotted = 0,
    kUsageError = 1,
    kFileError = 2,
    kNotAReadingLog = 3,
    kNoReadings = 4,
};

// The header and the reading lines are short: a file that begins with a
// longer line is no reading log, and is refused without reading all of it.
constexpr qint64 kLongestLine = 256;

const QSize kDefaultSize(1200, 600);
// Larger pictures than this are more than any screen or printer needs, and
// more than a QImage can hold.
constexpr int kLargestSide = 16384;
constexpr int kSmallestSide = 16;

void complain(const QString &message)
{
    std::fprintf(stderr, "noxel-zenitor-plot: %s\n", qPrintable(message));
}

std::optional<QSize> sizeFrom(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    const auto fits = [](int side) { return side >= kSmallestSide && side <= kLargestSide; };
    if (!fits(size.width()) || !fits(size.height()))
        return std::nullopt;
    return size;
}

struct Request
{
    QString logPath;
    QString plotPath;
    PlotFormat format = PlotFormat::Png;
    QSize size = kDefaultSize;
};

std::optional<Request> requestFrom(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws a Noxel Zenitor reading log: mpsas and CSF against local time."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("the reading log (.csv) to draw"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("the picture to write: a .png or .svg file"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption size(QStringLiteral("size"),
                                  QStringLiteral("the picture's size in pixels (default 1200x600)"),
                                  QStringLiteral("WIDTHxHEIGHT"));
    parser.addOption(output);
    parser.addOption(size);
    parser.process(app);

    Request request;
    const QStringList logs = parser.positionalArguments();
    if (logs.size() != 1 || !parser.isSet(output)) {
        complain(
            QStringLiteral("usage: noxel-zenitor-plot LOG.csv -o PLOT.png|PLOT.svg [--size=WIDTHxHEIGHT]"));
        return std::nullopt;
    }
    request.logPath = logs.first();
    request.plotPath = parser.value(output);
    const std::optional<PlotFormat> format = plotFormatFor(request.plotPath);
    if (!format) {
        complain(QStringLiteral("%1: the picture's name must end in .png or .svg").arg(request.plotPath));
        return std::nullopt;
    }
    request.format = *format;
    if (parser.isSet(size)) {
        const std::optional<QSize> pixels = sizeFrom(parser.value(size));
        if (!pixels) {
            complain(QStringLiteral("%1: give the size as WIDTHxHEIGHT, each from %2 to %3 pixels, for "
                                    "example 1600x800")
                         .arg(parser.value(size))
                         .arg(kSmallestSide)
                         .arg(kLargestSide));
            return std::nullopt;
        }
        request.size = *pixels;
    }
    return request;
}

std::string_view textOf(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString notAReadingLogMessage(const QString &logPath)
{
    return QStringLiteral("%1 is not a Noxel Zenitor reading log: its first line is not \"%2\" and no "
                          "reading follows")
        .arg(logPath,
             QString::fromUtf8(kReadingLogHeader.data(), static_cast<int>(kReadingLogHeader.size())));
}

// Whether a line just read is whole: longer ones are no line of a log.
bool isWholeLine(const QFile &log, const QByteArray &line)
{
    return line.endsWith('\n') || log.atEnd();
}

std::string_view withoutLineFeed(const QByteArray &line)
{
    return textOf(line).substr(0, line.endsWith('\n') ? static_cast<std::size_t>(line.size() - 1)
                                                      : static_cast<std::size_t>(line.size()));
}

// Judges the first two lines before the rest is read, so a large file that
// is no log is refused at once. Returns the lines read, or nothing for a
// file that is no log; a pipe cannot be read twice.
std::optional<QByteArray> startOfAReadingLog(QFile &log)
{
    const QByteArray first = log.readLine(kLongestLine);
    if (!isWholeLine(log, first))
        return std::nullopt;
    const QByteArray second = log.readLine(kLongestLine);
    const std::string_view secondLine =
        isWholeLine(log, second) ? withoutLineFeed(second) : std::string_view();
    if (logStartOf(withoutLineFeed(first), secondLine) == LogStart::NotAReadingLog)
        return std::nullopt;
    return first + second;
}

// The log's contents, or the exit code when it cannot be drawn.
std::variant<ReadingLogContents, ExitCode> readLog(const QString &logPath)
{
    QFile log(logPath);
    if (QFileInfo(logPath).isDir()) {
        complain(QStringLiteral("cannot read %1: it is a folder").arg(logPath));
        return kFileError;
    }
    if (!log.open(QIODevice::ReadOnly)) {
        complain(QStringLiteral("cannot read %1: %2").arg(logPath, log.errorString()));
        return kFileError;
    }
    const std::optional<QByteArray> start = startOfAReadingLog(log);
    if (!start) {
        complain(notAReadingLogMessage(logPath));
        return kNotAReadingLog;
    }
    const QByteArray text = *start + log.readAll();
    return readReadingLog(textOf(text));
}

void warnAboutTheStart(const QString &logPath, LogStart start)
{
    if (start == LogStart::NoHeader)
        complain(QStringLiteral("%1 has no header line; drawn from its reading lines").arg(logPath));
    else if (start == LogStart::TornFirstLine)
        complain(QStringLiteral("%1: its first line is cut short or garbled, not the header; drawn from the "
                                "reading lines after it")
                     .arg(logPath));
}

int plot(const Request &request)
{
    const std::variant<ReadingLogContents, ExitCode> log = readLog(request.logPath);
    if (const ExitCode *failure = std::get_if<ExitCode>(&log))
        return *failure;
    const ReadingLogContents &contents = std::get<ReadingLogContents>(log);
    warnAboutTheStart(request.logPath, contents.start);

    if (contents.skippedLines > 0) {
        complain(QStringLiteral("%1: skipped %2 line(s) that hold no reading, the first at line %3")
                     .arg(request.logPath)
                     .arg(contents.skippedLines)
                     .arg(contents.firstSkippedLine));
    }
    if (contents.readings.empty()) {
        complain(QStringLiteral("%1 holds no readings to draw").arg(request.logPath));
        return kNoReadings;
    }

    NightPlot night(contents.readings, QFileInfo(request.logPath).fileName());
    if (!night.save(request.plotPath, request.format, request.size)) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    std::printf("%s: %zu readings drawn\n", qPrintable(request.plotPath), contents.readings.size());
    return kPlotted;
}

} // namespace

int main(int argc, char **argv)
{
    // The plot is only ever drawn into a file: no display is needed, and none
    // is looked for unless the caller asks for a platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("noxel-zenitor-plot"));
    QApplication::setApplicationVersion(QStringLiteral(NOXEL_VERSION));

    const std::optional<Request> request = requestFrom(app);
    if (!request)
        return kUsageError;
    return plot(*request);
}
