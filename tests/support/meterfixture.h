#pragma once

// A main window reading a simulated meter: the meter answers only what the
// test queues (a silent meter otherwise), through a link in the window's
// working folder that survives unplugging.

#include "metersimulator.h"
#include "trendchartview.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>

class MeterFixture
{
public:
    explicit MeterFixture(const std::vector<Reply> &startReplies = {},
                          std::vector<std::string> arguments = {}, RegionalSettings regional = {},
                          bool serving = false)
        : sim_(linkFolder_.filePath(QStringLiteral("meter")).toStdString())
    {
        sim_.setDefault(Reply::silent());
        for (const Reply &reply : startReplies)
            sim_.queue(reply);
        sim_.start();
        arguments.insert(arguments.begin(), "-c=" + sim_.portPath());
        window = std::make_unique<WindowFixture>(arguments, std::move(regional), true, serving);
    }

    MeterSimulator &meter() { return sim_; }
    MainWindow &mainWindow() { return *window->mainWindow; }
    const Station &station() const { return window->mainWindow->station(); }

    // One reading cycle, waited for until it has ended (see WindowFixture).
    [[nodiscard]] bool runCycle() { return window->runCycle(); }

    // One cycle answered by `reply`, once the meter is done with the last
    // one, as the interval between real cycles would see to.
    void cycle(const Reply &reply)
    {
        waitForTheMeter();
        sim_.queue(reply);
        if (!runCycle())
            QTest::qFail("the reading cycle did not end", __FILE__, __LINE__);
    }

    // Gives the meter up to one reading interval to be done with its last
    // reply; false when it is still busy.
    bool waitForTheMeter() { return sim_.waitUntilAnswered(mainWindow().readingTimer()->interval()); }

    QString text(const char *name) const { return window->child<QLineEdit>(name)->text(); }
    void setText(const char *name, const QString &text) { window->child<QLineEdit>(name)->setText(text); }
    void setChecked(const char *checkBox, bool on = true)
    {
        window->child<QCheckBox>(checkBox)->setChecked(on);
    }
    QString status() const { return window->child<QStatusBar>("statusBar")->currentMessage(); }
    // The points the trend chart's reading line shows.
    int chartPoints() const
    {
        return static_cast<int>(window->child<TrendChartView>("trendChart")->readingPoints().size());
    }
    int bar() const { return window->child<QProgressBar>("csfProgressBar")->value(); }

    QByteArray logBytes() const
    {
        QFile file(window->folderPath(QString::fromStdString(station().logFileName())));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Log lines after the header, without their CR LF.
    QList<QByteArray> logLines() const
    {
        QList<QByteArray> lines = logBytes().split('\n');
        lines.removeLast(); // after the final line end
        lines.removeFirst();
        for (QByteArray &line : lines)
            line.chop(1);
        return lines;
    }

    std::unique_ptr<WindowFixture> window;

private:
    QTemporaryDir linkFolder_;
    MeterSimulator sim_;
};
