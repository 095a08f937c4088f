#include "form1.h"

#include "ui_form1.h"

#include "commandline.h"
#include "errorbox.h"
#include "form2.h"
#include "lenientparse.h"
#include "localclock.h"
#include "meterport.h"
#include "numberformat.h"
#include "portcompleter.h"
#include "replyfields.h"
#include "skyconditions.h"
#include "skysnapshot.h"
#include "soundplayer.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kReadingIntervalMs = 2000;
constexpr int kReplyTimeoutMs = 100;
const char kReadingRequest[] = "rx";
const char kLogHeader[] = "Date Time, mpsas, CSF";

} // namespace

TForm1::TForm1(const std::vector<std::string> &arguments, const Form1Services &services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TForm1>()), arguments_(arguments), services_(services)
{
    ui->setupUi(this);
    statusBar()->setSizeGripEnabled(false);
    attachPortCompleter(ui->USBPortName);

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
    ui->CloudThreshold->setText(QStringLiteral("2.0"));
    ui->ClearThreshold->setText(QStringLiteral("19"));
    alarmFileCloud = "cloudalarm.wav";
    alarmFileClear = "clearalarm.wav";
    ui->USBPortName->setText(QStringLiteral("COM7"));
}

void TForm1::applyCommandLine()
{
    const CommandLineOptions options = parseCommandLine(arguments_);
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
    logFile.create(
        [this] { return formatTimestamp(kFileNamePattern, localNow(), services_.regional) + ".csv"; });
    logFile.appendLine(kLogHeader);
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
        publishSilence(thisMoment);
        return true;
    }

    const double currentReading = decodeReading(pieces, services_.regional).value_or(0);
    showReading(currentReading);
    enterReading(aReadings, currentReading);
    advanceHistoryBar();
    const double csf = clearSkyFactor(aReadings, csfBufferLength);

    const std::string line = statusAndLogLine(thisMoment, currentReading, csf);
    ui->StatusBar->showMessage(QString::fromLocal8Bit(line));
    try {
        logFile.appendLine(line);
    } catch (...) {
        ++logErrors_;
        throw;
    }

    ui->Chart1->addReading(currentReading, csf);
    showCsf(csf);
    // Before the checks, whose sounds may hold the cycle for a while.
    publishSnapshot(currentReading, csf);
    cloudCheck(csf);
    clearCheck();
    return true;
}

void TForm1::showReading(double currentReading)
{
    ui->ReadingValue->setText(QString::fromLocal8Bit(formatFixed2(currentReading, services_.regional)));
}

void TForm1::advanceHistoryBar()
{
    // The bar keeps a position beyond its range as its maximum, so the
    // eleventh reading's 110 shows as a full bar.
    const int position = advanceFillCount(csfBufferLength);
    QProgressBar *bar = ui->CSFProgressBar;
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

std::string TForm1::statusAndLogLine(const LocalDateTime &thisMoment, double currentReading, double csf) const
{
    const RegionalSettings &regional = services_.regional;
    return formatTimestamp(kLogLinePattern, thisMoment, regional) + ','
           + formatFixed2(currentReading, regional) + ',' + formatFixed2(csf, regional);
}

void TForm1::showCsf(double csf)
{
    ui->CSFValue->setText(QString::fromLocal8Bit(formatFixed2(csf, services_.regional)));
}

void TForm1::cloudCheck(double csf)
{
    const ExtendedReal threshold = parseLenientOr(textOf(ui->CloudThreshold), 0, services_.regional);
    if (csfAboveCloudThreshold(csf, threshold) && csfBufferLength == kHistoryLength) {
        setCsfHighlight(true);
        const bool skyBrightened = aReadings[1] < aReadings[2];
        if (skyBrightened && ui->CloudyAlarm->isChecked())
            services_.sound->play(alarmFileCloud);
    } else {
        setCsfHighlight(false);
    }
}

void TForm1::clearCheck()
{
    const ExtendedReal threshold = parseLenientOr(textOf(ui->ClearThreshold), 0, services_.regional);
    if (clearAlarmCondition(aReadings, threshold)) {
        if (ui->ClearAlarm->isChecked())
            services_.sound->play(alarmFileClear);
    } else {
        setCsfHighlight(false);
    }
}

void TForm1::publishSnapshot(double currentReading, double csf)
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    const RegionalSettings &regional = services_.regional;
    const ExtendedReal cloudThreshold = parseLenientOr(textOf(ui->CloudThreshold), 0, regional);
    const ExtendedReal clearThreshold = parseLenientOr(textOf(ui->ClearThreshold), 0, regional);
    SkySnapshot sky;
    sky.hasReading = true;
    sky.reading = currentReading;
    sky.csf = csf;
    sky.readingText = ui->ReadingValue->text().toStdString();
    sky.csfText = ui->CSFValue->text().toStdString();
    sky.statusLine = ui->StatusBar->currentMessage().toStdString();
    sky.portName = ui->USBPortName->text().toStdString();
    sky.historyCount = csfBufferLength;
    sky.cloudThresholdText = ui->CloudThreshold->text().toStdString();
    sky.clearThresholdText = ui->ClearThreshold->text().toStdString();
    sky.cloudAlarmTicked = ui->CloudyAlarm->isChecked();
    sky.clearAlarmTicked = ui->ClearAlarm->isChecked();
    sky.csfAboveCloudThreshold = csfAboveCloudThreshold(csf, cloudThreshold);
    sky.cloudy = cloudAlarmCondition(aReadings, csfBufferLength, csf, cloudThreshold);
    sky.clear = clearAlarmCondition(aReadings, clearThreshold);
    sky.readings = ++acceptedReadings_;
    sky.failedExchanges = failedExchanges_;
    sky.logErrors = logErrors_;
    sky.lastReadingUnixMs = unixNowMs();
    sky.lastReadingSteadyMs = steadyNowMs();
    lastReadingTimeText_ = formatTimestamp(kLogLinePattern, localNow(), regional);
    board->series.append({sky.lastReadingUnixMs, static_cast<float>(currentReading), static_cast<float>(csf)});
    board->publish(std::move(sky));
}

void TForm1::publishSilence(const LocalDateTime &thisMoment)
{
    ++failedExchanges_;
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    if (lastReadingTimeText_.empty())
        lastReadingTimeText_ = formatTimestamp(kLogLinePattern, thisMoment, services_.regional);
    SkySnapshot sky = *board->latest();
    sky.failedExchanges = failedExchanges_;
    sky.logErrors = logErrors_;
    sky.portName = ui->USBPortName->text().toStdString();
    sky.portState = "No reply from " + sky.portName + " since " + lastReadingTimeText_;
    board->publish(std::move(sky));
}

void TForm1::setCsfHighlight(bool highlighted)
{
    // The tooltip background marks a cloudy sky; the box's own window colour
    // is the default. Both follow the desktop's colour scheme.
    const QPalette normal = QApplication::palette(ui->CSFValue);
    QPalette palette = ui->CSFValue->palette();
    palette.setColor(QPalette::Base, normal.color(highlighted ? QPalette::ToolTipBase : QPalette::Base));
    ui->CSFValue->setPalette(palette);
}

std::string TForm1::textOf(const QLineEdit *edit) const
{
    return edit->text().toLocal8Bit().toStdString();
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
    ser->open(textOf(ui->USBPortName));
    ser->configure(115200, 8, MeterPort::Parity::None, 0, false, false);
}

void TForm1::CloseComm()
{
    ser->closeSocket();
}
