#pragma once

#include "alarmchecks.h"
#include "commandline.h"
#include "cycleoutcome.h"
#include "regional.h"

#include <QMainWindow>

#include <memory>
#include <string>

class ElidedLabel;
class ErrorBox;
class SnapshotBoard;
class Station;
struct MeterExchange;
struct StationCycle;
class QLabel;
class QTimer;
class SoundPlayer;
class NotesWindow;

namespace Ui {
class MainWindow;
}

// What the main window needs from outside: the regional settings read at
// start, the sound service and the error box; the board the server reads,
// when it runs.
struct MainWindowServices
{
    RegionalSettings regional;
    SoundPlayer *sound = nullptr;
    ErrorBox *errorBox = nullptr;
    SnapshotBoard *board = nullptr;
};

// The main window: builds itself from its layout, arms the reading timer,
// starts (start()) and from then on runs one reading cycle per tick.
// The main window: builds itself from its layout, arms the reading timer,
// runs the first reading cycle and from then on one per tick. The station
// does the cycle's work; the window hands it the port name, the thresholds
// and the ticks as the observer has them, and shows what the cycle made.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `options`: the command line as the program read it once at start; the
    // window takes the settings it names, makes the reading log and runs the
    // first reading cycle before it returns, so the readouts are filled
    // before the window first appears.
    MainWindow(const CommandLineOptions &options, const MainWindowServices &services,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // The notes window, built after this one; "Legend" shows it.
    void setNotesWindow(NotesWindow *notes) { notesWindow_ = notes; }

    // The handlers, connected in the constructor. A tick starts a reading
    // cycle, which ends with readingCycleEnded(); a tick that falls due
    // while one runs starts the next as soon as it has ended.
    void onReadingTimer();
    void testCloudAlarm();
    void testClearAlarm();
    void showNotes();
    void openLogsFolder();

    // Read-only views of the state between cycles.
    const Station &station() const { return *station_; }
    const std::string &cloudSoundName() const { return cloudSound_; }
    const std::string &clearSoundName() const { return clearSound_; }
    // The folder this run's log is written to, as the observer names it.
    const QString &logFolder() const { return logFolder_; }
    QTimer *readingTimer() const { return readingTimer_; }

signals:
    // Once a reading cycle has ended, whichever way: its reply unusable,
    // shown, or cut short by an error that went to the error box.
    void readingCycleEnded();

private:
    void connectHandlers();
    void start();
    void applyDefaults();
    void applyCommandLine();
    void beginReadingCycle();
    void finishReadingCycle(const MeterExchange &exchange);
    void showCycle(const StationCycle &cycle);
    void showBarPosition(int fillCount);
    CycleSettings readCycleSettings() const;
    std::string portName() const;
    void showThresholdNotice(const std::string &notice);
    void showThresholdNoticeWhileTyping();
    void showSilenceNotice();
    void showLogNotice();
    void apply(const CheckAction &action, const std::string &soundName);
    void setCsfHighlight(bool highlighted);

    std::unique_ptr<Ui::MainWindow> ui_;
    CommandLineOptions options_;
    MainWindowServices services_;

    QTimer *readingTimer_ = nullptr;
    NotesWindow *notesWindow_ = nullptr;
    ElidedLabel *silenceNotice_ = nullptr;
    ElidedLabel *logNotice_ = nullptr;
    QLabel *thresholdNotice_ = nullptr;

    // The state that lives for the whole run.
    std::unique_ptr<Station> station_;
    std::string cloudSound_;
    std::string clearSound_;
    QString logFolder_;
    bool tickDuringCycle_ = false;
};
