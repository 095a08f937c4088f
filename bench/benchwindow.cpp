#include "benchwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <vector>

BenchWindow::BenchWindow(const QString &portPath, const QString &parentFolder)
    : previousFolder_(QDir::currentPath()), folder_(parentFolder + QStringLiteral("/noxel-bench-XXXXXX"))
{
    QDir::setCurrent(folder_.path());
    const std::vector<std::string> arguments{"-c=" + portPath.toStdString()};
    form_ = std::make_unique<MainWindow>(parseCommandLine(arguments),
                                         MainWindowServices{RegionalSettings{}, &sound_, &errorBox_});
    // The benchmarks drive the cycles themselves, one after the other.
    form_->readingTimer()->stop();
}

BenchWindow::~BenchWindow()
{
    form_.reset();
    QDir::setCurrent(previousFolder_);
}

QString BenchWindow::logPath() const
{
    return folder_.filePath(QString::fromStdString(form_->logFileName()));
}

void BenchWindow::show()
{
    form_->show();
    settle();
}

void BenchWindow::settle()
{
    QCoreApplication::processEvents();
}
