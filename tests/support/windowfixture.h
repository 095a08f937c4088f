#pragma once

// A main window under test: a fresh temporary working folder (where the
// window writes its reading log), a sound service that records instead of
// playing, and the real error box, whose Cancel is recorded instead of
// ending the test program. Cycles run as the window runs them, their
// exchange on the station's thread; runCycle() waits for one to end.

#include "errorbox.h"
#include "mainwindow.h"
#include "runerror.h"
#include "skysnapshot.h"
#include "soundplayer.h"
#include "station.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class RecordingSoundPlayer : public SoundPlayer
{
public:
    void play(const std::string &name) override
    {
        played.push_back(name);
        if (!failure.empty())
            throw RunError(failure);
    }
    std::vector<std::string> played;
    std::string failure; // when set, every sound fails with this message after it is recorded
};

// The error boxes on screen.
inline QList<QMessageBox *> openErrorBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->objectName() == QLatin1String("ErrorBox") && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// Answers every error box as soon as it opens and keeps its text; while
// holding, it keeps the text and leaves the box open until release().
class ErrorBoxAnswerer : public QObject
{
public:
    explicit ErrorBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer)
    {
        connect(&poll_, &QTimer::timeout, this, &ErrorBoxAnswerer::answerOpenBox);
        poll_.start(5);
    }

    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    void hold() { holding_ = true; }
    void release() { holding_ = false; }
    // Answers the open (or next) box, then holds the one after it: a box
    // that reopens at every tick cannot race past a count.
    void answerOneThenHold()
    {
        holding_ = false;
        holdAfterAnswer_ = true;
    }

    QStringList texts;

private:
    void answerOpenBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("ErrorBox"))
            return;
        if (box != seen_) {
            seen_ = box;
            texts.append(box->text());
        }
        if (holding_)
            return;
        box->button(answer_)->click();
        if (holdAfterAnswer_) {
            holding_ = true;
            holdAfterAnswer_ = false;
        }
    }

    QTimer poll_;
    QMessageBox::StandardButton answer_;
    bool holding_ = false;
    bool holdAfterAnswer_ = false;
    QPointer<QMessageBox> seen_;
};

// One reading cycle of `window` started as a tick starts it, waited for
// until it has ended; false when it has not within a bound far beyond any
// exchange's (two seconds at most), which a loaded machine or an emulator
// may stretch. The window's own timer is stopped first, so that its ticks
// slip in no cycles of their own; a cycle already running ends before this one.
[[nodiscard]] inline bool runReadingCycle(MainWindow &window)
{
    constexpr int kCycleBoundMs = 30000;
    window.readingTimer()->stop();
    QSignalSpy ended(&window, &MainWindow::readingCycleEnded);
    const int cycles = window.station().exchangeRunning() ? 2 : 1;
    window.onReadingTimer();
    while (ended.count() < cycles)
        if (!ended.wait(kCycleBoundMs))
            return false;
    return true;
}

class WindowFixture
{
public:
    // `serving`: the window publishes to `board`, as it does for the server.
    explicit WindowFixture(const std::vector<std::string> &arguments = {}, RegionalSettings regional = {},
                           bool enterFolder = true, bool serving = false)
        : previousFolder_(QDir::currentPath())
    {
        if (enterFolder)
            QDir::setCurrent(folder.path());
        mainWindow = std::make_unique<MainWindow>(
            parseCommandLine(arguments),
            MainWindowServices{std::move(regional), &sound, &errorBox, serving ? &board : nullptr});
    }

    ~WindowFixture()
    {
        mainWindow.reset();
        QDir::setCurrent(previousFolder_);
    }

    template <typename Widget> Widget *child(const char *name) const
    {
        return mainWindow->findChild<Widget *>(QLatin1String(name));
    }

    [[nodiscard]] bool runCycle() { return runReadingCycle(*mainWindow); }

    QString folderPath(const QString &name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    RecordingSoundPlayer sound;
    ErrorBoxAnswerer answerer;
    bool cancelled = false;
    ErrorBox errorBox{[this] { cancelled = true; }};
    SnapshotBoard board;
    std::unique_ptr<MainWindow> mainWindow;

private:
    QString previousFolder_;
};
