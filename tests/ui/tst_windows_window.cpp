// The main window as a Windows program under Wine, on the offscreen
// platform: the reading cycle through a Wine COM port onto the Linux
// simulated meter (withsimulatedmeter.sh maps the port, COM12 here, above
// the nine that the plain names reach), the log with CR LF and another
// program reading it, the region's decimal separator as the prefix's own
// settings give it, the alarms through Windows' sound call, and the error
// box with the readings that go on behind it.

#include "regionalsettings.h"
#include "skysnapshot.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The port the wrapper maps onto the meter's pseudo-terminal.
std::string meterPort()
{
    const char *port = std::getenv("NOXEL_WINE_COM_PORT");
    return port ? port : "COM12";
}

// The decimal separator the wrapper gave the prefix's region.
QString expectedDecimal()
{
    const char *separator = std::getenv("NOXEL_EXPECT_DECIMAL");
    return QString::fromLatin1(separator ? separator : ".");
}

// Records each sound's name and hands it to Windows' own sound call (which
// under Wine, without a sound device, returns at once).
class WindowsSoundRecorder : public SoundPlayer
{
public:
    void play(const std::string &name) override
    {
        played.push_back(name);
        system_->play(name);
    }
    std::vector<std::string> played;

private:
    std::unique_ptr<SoundPlayer> system_ = makeSystemSoundPlayer();
};

// A window reading the meter on the mapped port, with the region that the
// prefix gives.
struct WindowOnTheMeter
{
    // `serving`: the station publishes its snapshot, whose count of readings
    // takeReadings() follows.
    explicit WindowOnTheMeter(std::vector<std::string> arguments = {}, bool serving = false)
    {
        arguments.insert(arguments.begin(), "-c=" + meterPort());
        window = std::make_unique<WindowFixture>(arguments, readRegionalSettings(), true, serving);
        // The cycles run when the test asks for them.
        mainWindow().readingTimer()->stop();
    }
    MainWindow &mainWindow() { return *window->mainWindow; }
    QString text(const char *name) const { return window->child<QLineEdit>(name)->text(); }
    QString logPath() const
    {
        return window->folderPath(QString::fromStdString(window->mainWindow->station().logFileName()));
    }
    QByteArray logBytes() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    qsizetype logLines() const { return logBytes().count("\r\n"); }
    // Cycles until one more reading is in the log: on a loaded machine the
    // meter's reply can miss a cycle's bound, and that cycle logs nothing.
    [[nodiscard]] bool logOneMoreReading()
    {
        const qsizetype before = logLines();
        for (int cycle = 0; cycle < kCyclesForAReading; ++cycle) {
            if (!window->runCycle())
                return false;
            if (logLines() > before)
                return logLines() == before + 1;
        }
        return false;
    }
    // Cycles until the station has accepted `count` more readings, logged or
    // not, a few cycles for each at most.
    [[nodiscard]] bool takeReadings(int count)
    {
        const std::uint64_t wanted = acceptedReadings() + std::uint64_t(count);
        for (int cycle = 0; cycle < count * kCyclesForAReading && acceptedReadings() < wanted; ++cycle) {
            if (!window->runCycle())
                return false;
        }
        return acceptedReadings() == wanted;
    }
    std::uint64_t acceptedReadings() const
    {
        const std::shared_ptr<const SkySnapshot> sky = window->board.latest();
        return sky ? sky->readings : 0;
    }
    static constexpr int kCyclesForAReading = 5;
    std::unique_ptr<WindowFixture> window;
};

// "21.37" in the region's way of writing it.
QRegularExpression readingPattern()
{
    return QRegularExpression(QStringLiteral("^\\d\\d?") + QRegularExpression::escape(expectedDecimal())
                              + QStringLiteral("\\d\\d$"));
}

// What another program sees of the log through a handle of its own, opened
// the way a viewer opens a file that someone is still writing, or, sharing
// reading only, the way a spreadsheet holds a file it has open.
class OtherReader
{
public:
    enum class Sharing { LetsOthersWrite, ReadingOnly };

    explicit OtherReader(const QString &path, Sharing sharing = Sharing::LetsOthersWrite)
        : handle_(CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
                              sharing == Sharing::LetsOthersWrite
                                  ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                  : FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {}
    ~OtherReader()
    {
        if (opened())
            CloseHandle(handle_);
    }
    OtherReader(const OtherReader &) = delete;
    OtherReader &operator=(const OtherReader &) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Everything from the start of the file, as it is now.
    QByteArray readAll() const
    {
        QByteArray bytes;
        LARGE_INTEGER start{};
        SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN);
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(handle_, buffer, sizeof buffer, &got, nullptr) && got > 0)
            bytes.append(buffer, static_cast<qsizetype>(got));
        return bytes;
    }

private:
    HANDLE handle_;
};

} // namespace

class WindowsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void regionComesFromThePrefix()
    {
        QCOMPARE(QString::fromStdString(readRegionalSettings().decimalSeparator), expectedDecimal());
    }

    // The start-up cycle and two more: each reading reaches the box, the
    // status line and the log, whose lines end in CR LF. Another program
    // reads the log whole between cycles, and one that keeps it open the
    // way a viewer does (sharing writing) costs no reading: the next line
    // goes in while it looks.
    void readingCycleOnTheComPort()
    {
        WindowOnTheMeter w;
        if (w.logLines() == 1) // the start-up cycle's reply came too late
            QVERIFY(w.logOneMoreReading());
        QVERIFY2(w.text("readingValue").contains(readingPattern()), qPrintable(w.text("readingValue")));
        QVERIFY(w.logOneMoreReading());
        {
            const OtherReader reader(w.logPath());
            QVERIFY2(reader.opened(), "another program cannot open the log between two cycles");
            const QByteArray seen = reader.readAll();
            QVERIFY(seen.startsWith("Date Time, mpsas, CSF\r\n"));
            QCOMPARE(seen.count("\r\n"), 3);
            QCOMPARE(seen.count('\n'), 3);
            QVERIFY(w.logOneMoreReading());
            const QByteArray seenLater = reader.readAll();
            QVERIFY(seenLater.startsWith(seen));
            QCOMPARE(seenLater.count("\r\n"), 4);
        }
        QVERIFY(w.logOneMoreReading());
        const QByteArray log = w.logBytes();
        QCOMPARE(log.count("\r\n"), 5);
        QCOMPARE(log.count('\n'), 5);
        const QString status = w.window->child<QStatusBar>("statusBar")->currentMessage();
        QVERIFY(log.endsWith(status.toLatin1() + "\r\n"));
    }

    // A program that holds the log sharing reading only costs no reading:
    // the first refused line opens the box, the status bar counts the lines
    // that wait, and they go in, in order, once it lets go.
    void readerThatBlocksTheLogCostsNoReading()
    {
        WindowOnTheMeter w({}, true);
        QVERIFY(w.logOneMoreReading());
        const qsizetype before = w.logLines();
        {
            const OtherReader spreadsheet(w.logPath(), OtherReader::Sharing::ReadingOnly);
            QVERIFY(spreadsheet.opened());
            QVERIFY(w.takeReadings(2));
            QTRY_COMPARE(w.window->answerer.texts.size(), 1);
            QCOMPARE(w.window->answerer.texts.constFirst(), ErrorBox::textFor("Access denied"));
            const auto *notice = w.window->child<QLabel>("LogNotice");
            QVERIFY(!notice->isHidden());
            QCOMPARE(notice->text(), QStringLiteral("2 readings wait for the log: Access denied"));
            QCOMPARE(spreadsheet.readAll().count("\r\n"), before);
        }
        QTRY_VERIFY(openErrorBoxes().isEmpty());
        QVERIFY(w.takeReadings(1));
        QCOMPARE(w.logLines(), before + 3);
        QVERIFY(w.window->child<QLabel>("LogNotice")->isHidden());
    }

    // Thresholds are typed the region's way: with a decimal comma "1,5" is
    // one and a half and "1.5" counts as 0.
    void thresholdsFollowTheRegion()
    {
        WindowOnTheMeter w;
        QCOMPARE(w.text("cloudThresholdEdit"), QStringLiteral("2") + expectedDecimal() + QStringLiteral("0"));
        const qsizetype before = w.logLines();
        QVERIFY(w.logOneMoreReading());
        const QString typed = QStringLiteral("30") + expectedDecimal() + QStringLiteral("5");
        w.window->child<QLineEdit>("clearThresholdEdit")->setText(typed);
        w.window->child<QCheckBox>("clearAlarmCheck")->setChecked(true);
        QVERIFY(w.logOneMoreReading());
        // No sky is that dark: no clear sound after the two readings, and no
        // sign of a threshold that counts as 0.
        QCOMPARE(w.logLines(), before + 2);
        QVERIFY(w.window->sound.played.empty());
        const QLabel *sign = w.window->child<QLabel>("ThresholdNotice");
        QVERIFY(!sign->isVisibleTo(&w.mainWindow()));
    }

    // The clear alarm (any sky is darker than 1) and the cloud alarm's Test
    // button, through Windows' PlaySound: each returns, and the cycle goes on.
    void alarmsThroughWindowsSoundCall()
    {
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        {
            WindowsSoundRecorder sound;
            ErrorBoxAnswerer answerer;
            ErrorBox errorBox{[] {}};
            MainWindow mainWindow(
                parseCommandLine({"-c=" + meterPort(), "-1=cloudalarm.wav", "-2=clearalarm.wav"}),
                MainWindowServices{readRegionalSettings(), &sound, &errorBox, nullptr});
            mainWindow.findChild<QLineEdit *>("clearThresholdEdit")->setText(QStringLiteral("1"));
            mainWindow.findChild<QCheckBox *>("clearAlarmCheck")->setChecked(true);
            QVERIFY(runReadingCycle(mainWindow));
            QTest::mouseClick(mainWindow.findChild<QPushButton *>("testCloudAlarmButton"), Qt::LeftButton);
            QVERIFY(runReadingCycle(mainWindow));
            QCOMPARE(sound.played,
                     (std::vector<std::string>{"clearalarm.wav", "cloudalarm.wav", "clearalarm.wav"}));
            QVERIFY(answerer.texts.isEmpty());
        }
        QDir::setCurrent(before);
    }

    // A sound that fails opens the error box; while it is open the timer
    // keeps reading and logging, and OK carries on.
    void readingsGoOnBehindTheErrorBox()
    {
        WindowOnTheMeter w;
        w.window->answerer.hold();
        w.window->sound.failure = "Access denied";
        const int linesBefore = static_cast<int>(w.logBytes().count('\n'));
        w.mainWindow().readingTimer()->start(50);
        QTest::mouseClick(w.window->child<QPushButton>("testCloudAlarmButton"), Qt::LeftButton);
        QTRY_COMPARE(w.window->answerer.texts.size(), 1);
        QCOMPARE(w.window->answerer.texts.constFirst(), ErrorBox::textFor("Access denied"));
        QTRY_VERIFY_WITH_TIMEOUT(w.logBytes().count('\n') >= linesBefore + 3, 20000);
        QCOMPARE(openErrorBoxes().size(), 1);
        w.window->sound.failure.clear();
        w.window->answerer.release();
        QTRY_VERIFY(openErrorBoxes().isEmpty());
        QVERIFY(!w.window->cancelled);
    }
};

QTEST_MAIN(WindowsWindowTest)
#include "tst_windows_window.moc"
