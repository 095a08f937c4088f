/*
 * Runs the program as a child in temporary folders, with the environment fixed before start().
 * Readings are counted from the log on disk, and the destructor stops the child before the folders
 * go.
 */
#include "zenitorprocess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

ZenitorProcess::ZenitorProcess(const QString &executable, const QString &display, const QString &portPath)
    : executable_(executable), portPath_(portPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // An inherited platform choice such as offscreen would keep the windows off the given
        // display.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(runtimeFolder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder_.path());
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(folder_.path());
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
}

ZenitorProcess::~ZenitorProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // Up to ten seconds for an orderly exit, then a forced one.
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished(10000);
}

void ZenitorProcess::start()
{
    process_.start(executable_, {QStringLiteral("-c=") + portPath_});
    process_.waitForStarted();
}

int ZenitorProcess::loggedReadings() const
{
    const QStringList logs = QDir(folder_.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    if (logs.size() != 1)
        return -1;
    QFile log(QDir(folder_.path()).filePath(logs.constFirst()));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    // Counts finished lines only: a header and three readings hold four line ends, giving 3; a
    // still empty log gives -1.
    return static_cast<int>(log.readAll().count("\r\n")) - 1;
}
