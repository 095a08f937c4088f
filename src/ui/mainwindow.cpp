#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "clocks.h"
#include "commandline.h"
#include "cycleoutcome.h"
#include "elidedlabel.h"
#include "errorbox.h"
#include "meterport.h"
#include "noteswindow.h"
#include "portcompleter.h"
#include "readinglogformat.h"
#include "replyfields.h"
#include "silencenotice.h"
#include "skysnapshot.h"
#include "soundplayer.h"
#include "thresholdtext.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr int kReadingIntervalMs = 2000;
constexpr int kReplyTimeoutMs = 100;
const char kReadingRequest[] = "rx";

// The current text of an edit box in the observer's own encoding, as the
// port, the parse and the command line take it.
std::string textInLocalEncoding(const QLineEdit *edit)
{
    return edit->text().toLocal8Bit().toStdString();
}

// The snapshot's texts are UTF-8 whatever the observer's encoding.
std::string utf8TextOf(const QLineEdit *edit)
{
    return edit->text().toUtf8().toStdString();
}

std::string utf8Of(const std::string &localText)
{
    return QString::fromLocal8Bit(localText).toUtf8().toStdString();
}

} // namespace

MainWindow::MainWindow(const CommandLineOptions &options, const MainWindowServices &services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::MainWindow>()), options_(options), services_(services)
{
    ui->setupUi(this);
    // The controls keep their place and size, and the layout's size is
    // their extent: a smaller window would clip them.
    setMinimumSize(size());
    statusBar()->setSizeGripEnabled(false);
    // Shortened where the window is too narrow for it, the whole in its tooltip.
    silenceNotice_ = new ElidedLabel(statusBar());
    silenceNotice_->setObjectName(QStringLiteral("SilenceNotice"));
    statusBar()->addPermanentWidget(silenceNotice_);
    silenceNotice_->hide();
    thresholdNotice_ = new QLabel(statusBar());
    thresholdNotice_->setObjectName(QStringLiteral("ThresholdNotice"));
    thresholdNotice_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(thresholdNotice_);
    thresholdNotice_->hide();
    attachPortCompleter(ui->portNameEdit);
    connectHandlers();

    // The timer runs from the moment the window exists; its ticks are only
    // delivered by an event loop, so the first one follows start.
    readingTimer_ = new QTimer(this);
    readingTimer_->setObjectName(QStringLiteral("readingTimer_"));
    readingTimer_->setInterval(kReadingIntervalMs);
    // A coarse timer of whole seconds is moved onto round boundaries of the
    // clock, where a second monitor's timer lands too: two monitors on one
    // network meter would ask it at the same moment every cycle.
    readingTimer_->setTimerType(Qt::PreciseTimer);
    connect(readingTimer_, &QTimer::timeout, this, &MainWindow::onReadingTimer);
    readingTimer_->start();

    runGuarded(*services_.errorBox, [this] { start(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::connectHandlers()
{
    connect(ui->testCloudAlarmButton, &QPushButton::clicked, this, &MainWindow::testCloudAlarm);
    connect(ui->testClearAlarmButton, &QPushButton::clicked, this, &MainWindow::testClearAlarm);
    connect(ui->legendButton, &QPushButton::clicked, this, &MainWindow::showNotes);
    connect(ui->logsButton, &QPushButton::clicked, this, &MainWindow::openLogsFolder);
    // The sign for a threshold that counts as 0 follows the typing at once;
    // the checks still read the boxes afresh at the next reading.
    connect(ui->cloudThresholdEdit, &QLineEdit::textChanged, this,
            &MainWindow::showThresholdNoticeWhileTyping);
    connect(ui->clearThresholdEdit, &QLineEdit::textChanged, this,
            &MainWindow::showThresholdNoticeWhileTyping);
}

void MainWindow::start()
{
    applyDefaults();
    applyCommandLine();
    readings_ = ReadingHistory();
    meterPort_ = std::make_unique<MeterPort>();
    createReadingLog();
    runReadingCycle();
}

void MainWindow::applyDefaults()
{
    // Written the region's way: under a decimal comma "2.0" would be no
    // number, and the cloud check would count every full history as cloudy.
    ui->cloudThresholdEdit->setText(QString::fromLocal8Bit(regionalNumberText("2.0", services_.regional)));
    ui->clearThresholdEdit->setText(QStringLiteral("19"));
    alarmFileCloud = "cloudalarm.wav";
    alarmFileClear = "clearalarm.wav";
    ui->portNameEdit->setText(QStringLiteral("COM7"));
}

void MainWindow::applyCommandLine()
{
    const CommandLineOptions &options = options_;
    if (options.cloudThreshold)
        ui->cloudThresholdEdit->setText(QString::fromLocal8Bit(*options.cloudThreshold));
    if (options.clearThreshold)
        ui->clearThresholdEdit->setText(QString::fromLocal8Bit(*options.clearThreshold));
    if (options.cloudSound)
        alarmFileCloud = *options.cloudSound;
    if (options.clearSound)
        alarmFileClear = *options.clearSound;
    if (options.portName)
        ui->portNameEdit->setText(QString::fromLocal8Bit(*options.portName));
    if (options.cloudAlarm)
        ui->cloudAlarmCheck->setChecked(true);
    if (options.clearAlarm)
        ui->clearAlarmCheck->setChecked(true);
}

void MainWindow::createReadingLog()
{
    logFolder_ = QDir::toNativeSeparators(QDir::currentPath());
    try {
        logFile.create(
            [this] { return formatTimestamp(kFileNamePattern, localNow(), services_.regional) + ".csv"; },
            kReadingLogHeader);
    } catch (const std::exception &error) {
        // The readers hear of it with the first reading the log then loses.
        noteLogFailure(error.what(), localNow());
        throw;
    }
}

void MainWindow::onReadingTimer()
{
    runGuarded(*services_.errorBox, [this] { runReadingCycle(); });
}

void MainWindow::runReadingCycle()
{
    const std::string resultString = exchangeWithMeter(kReadingRequest, kReplyTimeoutMs);
    const LocalDateTime thisMoment = localNow();
    const ReplyFields pieces = splitReply(resultString);
    if (pieces.size() != kReplyFieldCount) {
        countCycleWithoutReading(faultOf(resultString));
        publishSilence();
        return;
    }

    const double currentReading = decodeReading(pieces, services_.regional).value_or(0);
    countAcceptedReading(thisMoment);
    enterIntoHistory(currentReading);
    const CycleOutcome outcome = cycleOutcome(thisMoment, readings_, readCycleSettings(), services_.regional);

    ui->readingValue->setText(QString::fromLocal8Bit(outcome.readingText));
    ui->statusBar->showMessage(QString::fromLocal8Bit(outcome.logLine));
    // A line the log cannot take costs that line alone: the reading is still
    // charted, published and checked for both alarms, and the error box
    // comes after them. A threshold beyond range still raises its own box at
    // its check, which then ends the cycle (its box would hide this one).
    const std::exception_ptr logFailure = appendToLog(outcome.logLine, thisMoment);

    ui->trendChart->addReading(currentReading, outcome.csf);
    ui->csfValue->setText(QString::fromLocal8Bit(outcome.csfText));
    showThresholdNotice(outcome.thresholdNotice);
    // Before the checks, whose sounds may hold the cycle for a while.
    publishSnapshot(outcome);
    apply(outcome.cloudCheck(), alarmFileCloud);
    apply(outcome.clearCheck(), alarmFileClear);
    if (logFailure)
        std::rethrow_exception(logFailure);
}

void MainWindow::enterIntoHistory(double reading)
{
    // Ten per reading, counted before the history stops at ten, so that the
    // eleventh reading's 110 shows as a full bar: the bar keeps a position
    // beyond its range as its maximum.
    const int position = (readings_.fillCount() + 1) * 10;
    readings_.enter(reading);
    QProgressBar *bar = ui->csfProgressBar;
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

CycleSettings MainWindow::readCycleSettings() const
{
    return {textInLocalEncoding(ui->cloudThresholdEdit), textInLocalEncoding(ui->clearThresholdEdit),
            ui->cloudAlarmCheck->isChecked(), ui->clearAlarmCheck->isChecked()};
}

void MainWindow::showThresholdNotice(const std::string &notice)
{
    thresholdNotice_->setText(QString::fromLocal8Bit(notice));
    thresholdNotice_->setVisible(!notice.empty());
}

void MainWindow::showThresholdNoticeWhileTyping()
{
    const RegionalSettings &regional = services_.regional;
    showThresholdNotice(thresholdNotices(readThresholds(readCycleSettings(), regional), regional));
}

void MainWindow::apply(const CheckAction &action, const std::string &soundName)
{
    if (action.highlight != Highlight::Keep)
        setCsfHighlight(action.highlight == Highlight::Set);
    if (action.playSound)
        services_.sound->play(soundName);
}

std::exception_ptr MainWindow::appendToLog(const std::string &line, const LocalDateTime &thisMoment)
{
    try {
        logFile.appendLine(line);
    } catch (const std::exception &error) {
        noteLogFailure(error.what(), thisMoment);
        return std::current_exception();
    }
    logFailure_.reset();
    return nullptr;
}

void MainWindow::noteLogFailure(const std::string &message, const LocalDateTime &thisMoment)
{
    ++logErrors_;
    if (!logFailure_)
        logFailure_ = LogFailure{thisMoment, unixNowMs(), {}};
    logFailure_->message = message;
}

void MainWindow::publishSnapshot(const CycleOutcome &outcome)
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    SkySnapshot sky;
    sky.hasReading = true;
    sky.reading = outcome.reading;
    sky.csf = outcome.csf;
    sky.readingText = utf8Of(outcome.readingText);
    sky.csfText = utf8Of(outcome.csfText);
    sky.statusLine = utf8Of(outcome.logLine);
    sky.portName = utf8TextOf(ui->portNameEdit);
    sky.historyCount = outcome.fillCount;
    sky.cloudThresholdText = utf8Of(outcome.thresholds.cloud.text);
    sky.clearThresholdText = utf8Of(outcome.thresholds.clear.text);
    sky.thresholdNotice = utf8Of(outcome.thresholdNotice);
    sky.cloudAlarmTicked = ui->cloudAlarmCheck->isChecked();
    sky.clearAlarmTicked = ui->clearAlarmCheck->isChecked();
    sky.csfAboveCloudThreshold = outcome.csfAboveCloudThreshold;
    sky.cloudy = outcome.cloudy;
    sky.cloudAlarmCondition = outcome.cloudAlarmCondition;
    sky.clear = outcome.clear;
    sky.readings = ++acceptedReadings_;
    sky.failedExchanges = failedExchanges_;
    describeLog(sky);
    sky.lastReadingUnixMs = unixNowMs();
    sky.lastReadingSteadyMs = steadyNowMs();
    board->series.append(
        {sky.lastReadingUnixMs, static_cast<float>(outcome.reading), static_cast<float>(outcome.csf)},
        sky.lastReadingSteadyMs);
    board->publish(std::move(sky));
}

void MainWindow::publishSilence()
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    SkySnapshot sky = *board->latest();
    sky.failedExchanges = failedExchanges_;
    sky.logErrors = logErrors_;
    sky.portName = utf8TextOf(ui->portNameEdit);
    // The notice the window shows beside the status line, empty while hidden.
    sky.portState = silenceNotice_->text().toUtf8().toStdString();
    board->publish(std::move(sky));
}

void MainWindow::describeLog(SkySnapshot &sky) const
{
    sky.logErrors = logErrors_;
    sky.logFailure.clear();
    sky.logFailingSinceUnixMs = 0;
    sky.logNotice.clear();
    if (!logFailure_)
        return;
    sky.logFailure = utf8Of(logFailure_->message);
    sky.logFailingSinceUnixMs = logFailure_->sinceUnixMs;
    sky.logNotice = utf8Of(logFailureNotice(logFailure_->since, logFailure_->message, services_.regional));
}

void MainWindow::setCsfHighlight(bool highlighted)
{
    // The tooltip background marks a cloudy sky; the box's own window colour
    // is the default. Both follow the desktop's colour scheme.
    const QColor wanted =
        QApplication::palette(ui->csfValue).color(highlighted ? QPalette::ToolTipBase : QPalette::Base);
    QPalette palette = ui->csfValue->palette();
    // Setting even the same palette again restyles and repaints the box.
    if (palette.color(QPalette::Base) == wanted)
        return;
    palette.setColor(QPalette::Base, wanted);
    ui->csfValue->setPalette(palette);
}

PortFault MainWindow::faultOf(const std::string &reply) const
{
    // A line came whose fields are no reading, or the exchange says why none came.
    if (!reply.empty() || meterPort_->exchangeFault().kind == PortFaultKind::None)
        return {PortFaultKind::NotAReading, {}};
    return meterPort_->exchangeFault();
}

void MainWindow::countCycleWithoutReading(const PortFault &fault)
{
    ++failedExchanges_;
    latestFault_ = fault;
    if (cyclesWithoutReading_ < std::numeric_limits<int>::max())
        ++cyclesWithoutReading_;
    showSilenceNotice();
}

void MainWindow::countAcceptedReading(const LocalDateTime &thisMoment)
{
    cyclesWithoutReading_ = 0;
    lastReadingTime_ = thisMoment;
    showSilenceNotice();
}

void MainWindow::showSilenceNotice()
{
    const std::optional<std::string> notice =
        silenceNotice(cyclesWithoutReading_, lastReadingTime_, textInLocalEncoding(ui->portNameEdit),
                      services_.regional, latestFault_);
    silenceNotice_->setText(notice ? QString::fromLocal8Bit(*notice) : QString());
    silenceNotice_->setVisible(notice.has_value());
}

void MainWindow::testCloudAlarm()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(alarmFileCloud); });
}

void MainWindow::testClearAlarm()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(alarmFileClear); });
}

void MainWindow::showNotes()
{
    if (notesWindow_)
        notesWindow_->showNotes();
}

void MainWindow::openLogsFolder()
{
    // Built only while it is needed: a file dialog watches its folder, and
    // the log folder changes with every reading.
    QFileDialog OpenDialog1(this, QStringLiteral("Open existing file"));
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    if (OpenDialog1.exec() != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty())
        return;
    QMessageBox message(QMessageBox::NoIcon, QApplication::applicationName(),
                        OpenDialog1.selectedFiles().constFirst(), QMessageBox::Ok, this);
    message.setObjectName(QStringLiteral("LogsMessage"));
    message.setTextFormat(Qt::PlainText);
    message.exec();
}

std::string MainWindow::exchangeWithMeter(const std::string &command, int timeout)
{
    openMeterPort();
    meterPort_->sendString(command);
    std::string reply = meterPort_->recvString(timeout);
    closeMeterPort();
    return reply;
}

void MainWindow::openMeterPort()
{
    meterPort_->open(textInLocalEncoding(ui->portNameEdit));
    meterPort_->configure(kMeterLineSettings);
}

void MainWindow::closeMeterPort()
{
    meterPort_->close();
}
