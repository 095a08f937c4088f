#include "form1.h"

#include "ui_form1.h"

#include "clocks.h"
#include "commandline.h"
#include "cycleoutcome.h"
#include "errorbox.h"
#include "form2.h"
#include "meterport.h"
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

TForm1::TForm1(const CommandLineOptions &options, const Form1Services &services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()), options_(options), services_(services)
{
    ui->setupUi(this);
    // The controls keep their place and size, and the layout's size is
    // their extent: a smaller window would clip them.
    setMinimumSize(size());
    statusBar()->setSizeGripEnabled(false);
    silenceNotice_ = new QLabel(statusBar());
    silenceNotice_->setObjectName(QStringLiteral("SilenceNotice"));
    silenceNotice_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(silenceNotice_);
    silenceNotice_->hide();
    thresholdNotice_ = new QLabel(statusBar());
    thresholdNotice_->setObjectName(QStringLiteral("ThresholdNotice"));
    thresholdNotice_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(thresholdNotice_);
    thresholdNotice_->hide();
    attachPortCompleter(ui->USBPortName);
    connectHandlers();

    // The timer runs from the moment the window exists; its ticks are only
    // delivered by an event loop, so the first one follows FormCreate.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kReadingIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    runGuarded(*services_.errorBox, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::connectHandlers()
{
    connect(ui->TestCloudyAlarm, &QPushButton::clicked, this, &TForm1::TestCloudyAlarmClick);
    connect(ui->TestClearAlarm, &QPushButton::clicked, this, &TForm1::TestClearAlarmClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->LegendButton, &QPushButton::clicked, this, &TForm1::LegendButtonClick);
    connect(ui->LogsButton, &QPushButton::clicked, this, &TForm1::LogsButtonClick);
    // The sign for a threshold that counts as 0 follows the typing at once;
    // the checks still read the boxes afresh at the next reading.
    connect(ui->CloudThreshold, &QLineEdit::textChanged, this, &TForm1::showThresholdNoticeWhileTyping);
    connect(ui->ClearThreshold, &QLineEdit::textChanged, this, &TForm1::showThresholdNoticeWhileTyping);
}

void TForm1::FormCreate()
{
    applyDefaults();
    applyCommandLine();
    csfBufferLength = 0;
    ser = std::make_unique<MeterPort>();
    createReadingLog();
    GetReading();
}

void TForm1::applyDefaults()
{
    // Written the region's way: under a decimal comma "2.0" would be no
    // number, and the cloud check would count every full history as cloudy.
    ui->CloudThreshold->setText(QString::fromLocal8Bit(regionalNumberText("2.0", services_.regional)));
    ui->ClearThreshold->setText(QStringLiteral("19"));
    alarmFileCloud = "cloudalarm.wav";
    alarmFileClear = "clearalarm.wav";
    ui->USBPortName->setText(QStringLiteral("COM7"));
}

void TForm1::applyCommandLine()
{
    const CommandLineOptions &options = options_;
    if (options.cloudThreshold)
        ui->CloudThreshold->setText(QString::fromLocal8Bit(*options.cloudThreshold));
    if (options.clearThreshold)
        ui->ClearThreshold->setText(QString::fromLocal8Bit(*options.clearThreshold));
    if (options.cloudSound)
        alarmFileCloud = *options.cloudSound;
    if (options.clearSound)
        alarmFileClear = *options.clearSound;
    if (options.portName)
        ui->USBPortName->setText(QString::fromLocal8Bit(*options.portName));
    if (options.cloudAlarm)
        ui->CloudyAlarm->setChecked(true);
    if (options.clearAlarm)
        ui->ClearAlarm->setChecked(true);
}

void TForm1::createReadingLog()
{
    logFolder_ = QDir::toNativeSeparators(QDir::currentPath());
    logFile.create(
        [this] { return formatTimestamp(kFileNamePattern, localNow(), services_.regional) + ".csv"; },
        kReadingLogHeader);
}

void TForm1::Timer1Timer()
{
    runGuarded(*services_.errorBox, [this] { GetReading(); });
}

void TForm1::Button1Click() {}

bool TForm1::GetReading()
{
    const std::string resultString = SendGet(kReadingRequest, kReplyTimeoutMs);
    const LocalDateTime thisMoment = localNow();
    const ReplyFields pieces = splitReply(resultString);
    if (pieces.size() != kReplyFieldCount) {
        countCycleWithoutReading(faultOf(resultString));
        publishSilence();
        return true;
    }

    const double currentReading = decodeReading(pieces, services_.regional).value_or(0);
    countAcceptedReading(thisMoment);
    enterReading(aReadings, currentReading);
    advanceHistoryBar();
    const CycleOutcome outcome = cycleOutcome(thisMoment, currentReading, aReadings, csfBufferLength,
                                              readCycleSettings(), services_.regional);

    ui->ReadingValue->setText(QString::fromLocal8Bit(outcome.readingText));
    ui->StatusBar->showMessage(QString::fromLocal8Bit(outcome.logLine));
    appendToLog(outcome.logLine);

    ui->Chart1->addReading(currentReading, outcome.csf);
    ui->CSFValue->setText(QString::fromLocal8Bit(outcome.csfText));
    showThresholdNotice(outcome.thresholdNotice);
    // Before the checks, whose sounds may hold the cycle for a while.
    publishSnapshot(outcome);
    apply(outcome.cloudCheck(), alarmFileCloud);
    apply(outcome.clearCheck(), alarmFileClear);
    return true;
}

void TForm1::advanceHistoryBar()
{
    // The bar keeps a position beyond its range as its maximum, so the
    // eleventh reading's 110 shows as a full bar.
    const int position = advanceFillCount(csfBufferLength);
    QProgressBar *bar = ui->CSFProgressBar;
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

CycleSettings TForm1::readCycleSettings() const
{
    return {textInLocalEncoding(ui->CloudThreshold), textInLocalEncoding(ui->ClearThreshold),
            ui->CloudyAlarm->isChecked(), ui->ClearAlarm->isChecked()};
}

void TForm1::showThresholdNotice(const std::string &notice)
{
    thresholdNotice_->setText(QString::fromLocal8Bit(notice));
    thresholdNotice_->setVisible(!notice.empty());
}

void TForm1::showThresholdNoticeWhileTyping()
{
    const RegionalSettings &regional = services_.regional;
    showThresholdNotice(thresholdNotices(readThresholds(readCycleSettings(), regional), regional));
}

void TForm1::apply(const CheckAction &action, const std::string &soundName)
{
    if (action.highlight != Highlight::Keep)
        setCsfHighlight(action.highlight == Highlight::Set);
    if (action.playSound)
        services_.sound->play(soundName);
}

void TForm1::appendToLog(const std::string &line)
{
    try {
        logFile.appendLine(line);
    } catch (...) {
        ++logErrors_; // for the server's counters; the error box still reports it
        throw;
    }
}

void TForm1::publishSnapshot(const CycleOutcome &outcome)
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
    sky.portName = utf8TextOf(ui->USBPortName);
    sky.historyCount = outcome.fillCount;
    sky.cloudThresholdText = utf8Of(outcome.thresholds.cloud.text);
    sky.clearThresholdText = utf8Of(outcome.thresholds.clear.text);
    sky.thresholdNotice = utf8Of(outcome.thresholdNotice);
    sky.cloudAlarmTicked = ui->CloudyAlarm->isChecked();
    sky.clearAlarmTicked = ui->ClearAlarm->isChecked();
    sky.csfAboveCloudThreshold = outcome.csfAboveCloudThreshold;
    sky.cloudy = outcome.cloudy;
    sky.clear = outcome.clear;
    sky.readings = ++acceptedReadings_;
    sky.failedExchanges = failedExchanges_;
    sky.logErrors = logErrors_;
    sky.lastReadingUnixMs = unixNowMs();
    sky.lastReadingSteadyMs = steadyNowMs();
    board->series.append(
        {sky.lastReadingUnixMs, static_cast<float>(outcome.reading), static_cast<float>(outcome.csf)},
        sky.lastReadingSteadyMs);
    board->publish(std::move(sky));
}

void TForm1::publishSilence()
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    SkySnapshot sky = *board->latest();
    sky.failedExchanges = failedExchanges_;
    sky.logErrors = logErrors_;
    sky.portName = utf8TextOf(ui->USBPortName);
    // The notice the window shows beside the status line, empty while hidden.
    sky.portState = silenceNotice_->text().toUtf8().toStdString();
    board->publish(std::move(sky));
}

void TForm1::setCsfHighlight(bool highlighted)
{
    // The tooltip background marks a cloudy sky; the box's own window colour
    // is the default. Both follow the desktop's colour scheme.
    const QColor wanted =
        QApplication::palette(ui->CSFValue).color(highlighted ? QPalette::ToolTipBase : QPalette::Base);
    QPalette palette = ui->CSFValue->palette();
    // Setting even the same palette again restyles and repaints the box.
    if (palette.color(QPalette::Base) == wanted)
        return;
    palette.setColor(QPalette::Base, wanted);
    ui->CSFValue->setPalette(palette);
}

PortFault TForm1::faultOf(const std::string &reply) const
{
    // A line came whose fields are no reading, or the exchange says why none came.
    if (!reply.empty() || ser->exchangeFault().kind == PortFaultKind::None)
        return {PortFaultKind::NotAReading, {}};
    return ser->exchangeFault();
}

void TForm1::countCycleWithoutReading(const PortFault &fault)
{
    ++failedExchanges_;
    latestFault_ = fault;
    if (cyclesWithoutReading_ < std::numeric_limits<int>::max())
        ++cyclesWithoutReading_;
    showSilenceNotice();
}

void TForm1::countAcceptedReading(const LocalDateTime &thisMoment)
{
    cyclesWithoutReading_ = 0;
    lastReadingTime_ = thisMoment;
    showSilenceNotice();
}

void TForm1::showSilenceNotice()
{
    const std::optional<std::string> notice =
        silenceNotice(cyclesWithoutReading_, lastReadingTime_, textInLocalEncoding(ui->USBPortName),
                      services_.regional, latestFault_);
    silenceNotice_->setText(notice ? QString::fromLocal8Bit(*notice) : QString());
    silenceNotice_->setVisible(notice.has_value());
}

void TForm1::TestCloudyAlarmClick()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(alarmFileCloud); });
}

void TForm1::TestClearAlarmClick()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(alarmFileClear); });
}

void TForm1::LegendButtonClick()
{
    if (Form2)
        Form2->showNotes();
}

void TForm1::LogsButtonClick()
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

std::string TForm1::SendGet(const std::string &command, int timeout)
{
    OpenComm();
    ser->sendString(command);
    std::string reply = ser->recvString(timeout);
    CloseComm();
    return reply;
}

void TForm1::OpenComm()
{
    ser->open(textInLocalEncoding(ui->USBPortName));
    ser->configure(kMeterLineSettings);
}

void TForm1::CloseComm()
{
    ser->closeSocket();
}
