/*
 * Runs a real main window inside a temporary working folder and steps its reading cycles by hand.
 * The constructor moves the whole process into that folder and the destructor moves it back, so
 * relative paths mean something else while a BenchWindow lives.
 */
#include "benchwindow.h"

#include "station.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include <vector>

BenchWindow::BenchWindow(const QString &portPath, const QString &parentFolder)
    : previousFolder_(QDir::currentPath()), folder_(parentFolder + QStringLiteral("/noxel-bench-XXXXXX"))
{
    QDir::setCurrent(folder_.path());
    const std::vector<std::string> arguments{"-c=" + portPath.toStdString()};
    mainWindow_ = std::make_unique<MainWindow>(parseCommandLine(arguments),
                                               MainWindowServices{RegionalSettings{}, &sound_, &errorBox_});
    // The benchmarks drive the cycles themselves, one after the other.
    mainWindow_->readingTimer()->stop();
}

BenchWindow::~BenchWindow()
{
    // The window goes while its folder is still there; folder_ is removed only after this body,
    // once the process has left it.
    mainWindow_.reset();
    QDir::setCurrent(previousFolder_);
}

QString BenchWindow::logPath() const
{
    return folder_.filePath(QString::fromStdString(mainWindow_->station().logFileName()));
}

void BenchWindow::show()
{
    mainWindow_->show();
    settle();
}

void BenchWindow::settle()
{
    QCoreApplication::processEvents();
}

bool BenchWindow::runCycle()
{
    constexpr int kCycleBoundMs = 30000;
    QEventLoop loop;
    bool ended = false;
    const QMetaObject::Connection connection =
        QObject::connect(mainWindow_.get(), &MainWindow::readingCycleEnded, &loop, [&] {
            ended = true;
            loop.quit();
        });
    // Bounds the wait; with the loop as context, a timer that outlives the call has nothing left
    // to quit.
    QTimer::singleShot(kCycleBoundMs, &loop, &QEventLoop::quit);
    mainWindow_->onReadingTimer();
    // A cycle may end inside onReadingTimer itself. A quit before exec has no effect, so entering
    // the loop then would wait out the whole bound.
    if (!ended)
        loop.exec();
    QObject::disconnect(connection);
    if (!ended)
        std::fprintf(stderr, "noxel-bench: the reading cycle did not end within %d ms\n", kCycleBoundMs);
    return ended;
}
