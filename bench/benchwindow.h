#pragma once

#include "errorbox.h"
#include "mainwindow.h"
#include "soundplayer.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

// The real main window reading `portPath`, in a fresh working folder of its
// own inside `parentFolder`; its alarm boxes stay unticked, so no sound would
// play anyway.
class BenchWindow
{
public:
    BenchWindow(const QString &portPath, const QString &parentFolder);
    ~BenchWindow();
    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    MainWindow &mainWindow() { return *mainWindow_; }
    QString logPath() const;

    // One reading cycle as a tick starts it, run until it has ended; false
    // (after a line on standard error) when it has not within a bound far
    // beyond any exchange's.
    bool runCycle();

    // Shows the window on the current platform and lets it paint.
    void show();
    // Lets the window do what it does between cycles: paint the new points.
    static void settle();

private:
    class QuietSound : public SoundPlayer
    {
    public:
        void play(const std::string &) override {}
    };

    QString previousFolder_;
    QTemporaryDir folder_;
    QuietSound sound_;
    ErrorBox errorBox_;
    std::unique_ptr<MainWindow> mainWindow_;
};
