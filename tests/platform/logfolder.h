#pragma once

// What the log files' tests share: each case runs in a fresh temporary
// working folder, as the monitor writes into the folder it is started in,
// and a failure is read back as the text the error box would show.

#include "runerror.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

class TemporaryWorkingFolder
{
public:
    // Called from a case's init(): fails the case when no folder can be had.
    bool enter()
    {
        previousFolder_ = QDir::currentPath();
        folder_ = std::make_unique<QTemporaryDir>();
        return folder_->isValid() && QDir::setCurrent(folder_->path());
    }

    void leave()
    {
        QDir::setCurrent(previousFolder_);
        folder_.reset();
    }

    QString path() const { return folder_->path(); }

private:
    QString previousFolder_;
    std::unique_ptr<QTemporaryDir> folder_;
};

// The text of the RunError the operation threw, or nothing when it threw none.
inline QString failureOf(const std::function<void()> &operation)
{
    try {
        operation();
        return QString();
    } catch (const RunError &error) {
        return QString::fromUtf8(error.what());
    }
}
