#pragma once

#include "alarmchecks.h"
#include "commandline.h"
#include "cycleoutcome.h"
#include "portfault.h"
#include "readinglogfile.h"
#include "regional.h"
#include "skyhistory.h"
#include "timestamp.h"

#include <QMainWindow>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ElidedLabel;
class ErrorBox;
class SnapshotBoard;
struct SkySnapshot;
class MeterPort;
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
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `options`: the command line as the program read it once at start; the
    // window takes the settings it names in start().
    MainWindow(const CommandLineOptions &options, const MainWindowServices &services,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // The notes window, built after this one; "Legend" shows it.
    void setNotesWindow(NotesWindow *notes) { notesWindow_ = notes; }

    // One reading cycle.
    void runReadingCycle();

    // One exchange with the meter: the reply line, or "" when none came.
    std::string exchangeWithMeter(const std::string &command, int timeout);
    void openMeterPort();
    void closeMeterPort();

    // Takes the defaults and the command line's settings, makes the meter's
    // port and the log, and reads once; the constructor runs it.
    void start();

    // The handlers, connected in the constructor.
    void onReadingTimer();
    void testCloudAlarm();
    void testClearAlarm();
    void showNotes();
    void openLogsFolder();

    // Read-only views of the state between cycles.
    const ReadingHistory &readings() const { return readings_; }
    std::int32_t fillCount() const { return readings_.fillCount(); }
    const std::string &cloudSoundName() const { return alarmFileCloud; }
    const std::string &clearSoundName() const { return alarmFileClear; }
    const std::string &logFileName() const { return logFile.fileName(); }
    // The folder this run's log is written to, as the observer names it.
    const QString &logFolder() const { return logFolder_; }
    QTimer *readingTimer() const { return readingTimer_; }

    // Whether the meter has fallen silent: cycles in a row without an
    // accepted reading, and the moment of the last accepted one. A reply
    // whose reading overflows counts neither way: its error box speaks.
    int cyclesWithoutReading() const { return cyclesWithoutReading_; }

private:
    void connectHandlers();
    void applyDefaults();
    void applyCommandLine();
    void createReadingLog();
    // Enters the reading into the history and moves the bar below the CSF.
    void enterIntoHistory(double reading);
    CycleSettings readCycleSettings() const;
    void showThresholdNotice(const std::string &notice);
    void showThresholdNoticeWhileTyping();
    void publishSnapshot(const CycleOutcome &outcome);
    void publishSilence();
    // The log step: the error, if the line did not go in, for the cycle to
    // raise once its other steps are done.
    std::exception_ptr appendToLog(const std::string &line, const LocalDateTime &thisMoment);
    void noteLogFailure(const std::string &message, const LocalDateTime &thisMoment);
    void describeLog(SkySnapshot &sky) const;
    void apply(const CheckAction &action, const std::string &soundName);
    void setCsfHighlight(bool highlighted);
    PortFault faultOf(const std::string &reply) const;
    void countCycleWithoutReading(const PortFault &fault);
    void countAcceptedReading(const LocalDateTime &thisMoment);
    void showSilenceNotice();

    std::unique_ptr<Ui::MainWindow> ui;
    CommandLineOptions options_;
    MainWindowServices services_;

    QTimer *readingTimer_ = nullptr;
    NotesWindow *notesWindow_ = nullptr;

    // The state that lives for the whole run.
    std::unique_ptr<MeterPort> meterPort_;
    ReadingHistory readings_;
    std::string alarmFileCloud;
    std::string alarmFileClear;
    ReadingLogFile logFile;

    QString logFolder_;
    ElidedLabel *silenceNotice_ = nullptr;
    QLabel *thresholdNotice_ = nullptr;
    PortFault latestFault_;
    int cyclesWithoutReading_ = 0;
    std::optional<LocalDateTime> lastReadingTime_;

    // For the server's snapshot: what the window does not keep itself.
    std::uint64_t acceptedReadings_ = 0;
    std::uint64_t failedExchanges_ = 0;
    std::uint64_t logErrors_ = 0;
    // Since the first line the log lost, and why the latest one failed; none
    // while the log takes the readings.
    struct LogFailure
    {
        LocalDateTime since;
        std::int64_t sinceUnixMs = 0;
        std::string message;
    };
    std::optional<LogFailure> logFailure_;
};
