#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "commandline.h"
#include "cycleoutcome.h"
#include "elidedlabel.h"
#include "errorbox.h"
#include "noteswindow.h"
#include "portcompleter.h"
#include "soundplayer.h"
#include "station.h"
#include "thresholdtext.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr int kReadingIntervalMs = 2000;
// Ten points of the bar per accepted reading: full with the history.
constexpr int kBarStepPerReading = 10;

// The current text of an edit box in the observer's own encoding, as the
// port, the parse and the command line take it.
std::string textInLocalEncoding(const QLineEdit *edit)
{
    return edit->text().toLocal8Bit().toStdString();
}

} // namespace

MainWindow::MainWindow(const CommandLineOptions &options, const MainWindowServices &services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::MainWindow>()), options_(options), services_(services),
      station_(std::make_unique<Station>(StationServices{services.regional, services.board}))
{
    ui_->setupUi(this);
    // The controls keep their place and size, and the layout's size is
    // their extent: a smaller window would clip them.
    setMinimumSize(size());
    statusBar()->setSizeGripEnabled(false);
    // Shortened where the window is too narrow for it, the whole in its tooltip.
    silenceNotice_ = new ElidedLabel(statusBar());
    silenceNotice_->setObjectName(QStringLiteral("SilenceNotice"));
    statusBar()->addPermanentWidget(silenceNotice_);
    silenceNotice_->hide();
    logNotice_ = new ElidedLabel(statusBar());
    logNotice_->setObjectName(QStringLiteral("LogNotice"));
    statusBar()->addPermanentWidget(logNotice_);
    logNotice_->hide();
    thresholdNotice_ = new QLabel(statusBar());
    thresholdNotice_->setObjectName(QStringLiteral("ThresholdNotice"));
    thresholdNotice_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(thresholdNotice_);
    thresholdNotice_->hide();
    attachPortCompleter(ui_->portNameEdit);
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
    connect(ui_->testCloudAlarmButton, &QPushButton::clicked, this, &MainWindow::testCloudAlarm);
    connect(ui_->testClearAlarmButton, &QPushButton::clicked, this, &MainWindow::testClearAlarm);
    connect(ui_->legendButton, &QPushButton::clicked, this, &MainWindow::showNotes);
    connect(ui_->logsButton, &QPushButton::clicked, this, &MainWindow::openLogsFolder);
    // The sign for a threshold that counts as 0 follows the typing at once;
    // the checks still read the boxes afresh at the next reading.
    connect(ui_->cloudThresholdEdit, &QLineEdit::textChanged, this,
            &MainWindow::showThresholdNoticeWhileTyping);
    connect(ui_->clearThresholdEdit, &QLineEdit::textChanged, this,
            &MainWindow::showThresholdNoticeWhileTyping);
    // A port name wider than its box: the whole name as its tooltip.
    connect(ui_->portNameEdit, &QLineEdit::textChanged, ui_->portNameEdit, &QWidget::setToolTip);
}

void MainWindow::start()
{
    applyDefaults();
    applyCommandLine();
    logFolder_ = QDir::toNativeSeparators(QDir::currentPath());
    station_->createReadingLog();
    // Nothing is on screen yet for the wait to hold up, and the readouts are
    // filled before the window first appears.
    showCycle(station_->completeCycle(station_->exchangeNow(portName()), readCycleSettings()));
}

void MainWindow::applyDefaults()
{
    // Written the region's way: under a decimal comma "2.0" would be no
    // number, and the cloud check would count every full history as cloudy.
    ui_->cloudThresholdEdit->setText(QString::fromLocal8Bit(regionalNumberText("2.0", services_.regional)));
    ui_->clearThresholdEdit->setText(QStringLiteral("19"));
    cloudSound_ = "cloudalarm.wav";
    clearSound_ = "clearalarm.wav";
    ui_->portNameEdit->setText(QStringLiteral("COM7"));
}

void MainWindow::applyCommandLine()
{
    const CommandLineOptions &options = options_;
    if (options.cloudThreshold)
        ui_->cloudThresholdEdit->setText(QString::fromLocal8Bit(*options.cloudThreshold));
    if (options.clearThreshold)
        ui_->clearThresholdEdit->setText(QString::fromLocal8Bit(*options.clearThreshold));
    if (options.cloudSound)
        cloudSound_ = *options.cloudSound;
    if (options.clearSound)
        clearSound_ = *options.clearSound;
    if (options.portName)
        ui_->portNameEdit->setText(QString::fromLocal8Bit(*options.portName));
    if (options.cloudAlarm)
        ui_->cloudAlarmCheck->setChecked(true);
    if (options.clearAlarm)
        ui_->clearAlarmCheck->setChecked(true);
}

void MainWindow::onReadingTimer()
{
    beginReadingCycle();
}

void MainWindow::beginReadingCycle()
{
    // A tick that falls due while the meter is still being asked waits for
    // that cycle's end, several of them as one: cycles never overlap.
    if (station_->exchangeRunning()) {
        tickDuringCycle_ = true;
        return;
    }
    station_->beginExchange(portName(),
                            [this](const MeterExchange &exchange) { finishReadingCycle(exchange); });
}

void MainWindow::finishReadingCycle(const MeterExchange &exchange)
{
    runGuarded(*services_.errorBox,
               [this, &exchange] { showCycle(station_->completeCycle(exchange, readCycleSettings())); });
    emit readingCycleEnded();
    // Another program asked the meter at the same moment: from now on this
    // monitor asks a retry's wait later in the cycle, and the two stay apart.
    if (exchange.askedTwice)
        readingTimer_->start();
    if (std::exchange(tickDuringCycle_, false))
        beginReadingCycle();
}

void MainWindow::showCycle(const StationCycle &cycle)
{
    showSilenceNotice();
    if (!cycle.outcome)
        return;
    showLogNotice();
    const CycleOutcome &outcome = *cycle.outcome;
    ui_->readingValue->setText(QString::fromLocal8Bit(outcome.readingText));
    showBarPosition(outcome.fillCount);
    ui_->statusBar->showMessage(QString::fromLocal8Bit(outcome.logLine));
    // A line the log could not take waits for it, and the reading is still
    // charted and checked for both alarms; the error box comes after them. A threshold beyond range still
    // raises its own box at its check, which then ends the cycle (its box would hide this one).
    ui_->trendChart->addReading(outcome.reading, outcome.csf);
    ui_->csfValue->setText(QString::fromLocal8Bit(outcome.csfText));
    showThresholdNotice(outcome.thresholdNotice);
    apply(outcome.cloudCheck(), cloudSound_);
    apply(outcome.clearCheck(), clearSound_);
    if (cycle.logFailure)
        std::rethrow_exception(cycle.logFailure);
}

void MainWindow::showBarPosition(int fillCount)
{
    QProgressBar *bar = ui_->csfProgressBar;
    bar->setValue(std::clamp(fillCount * kBarStepPerReading, bar->minimum(), bar->maximum()));
}

CycleSettings MainWindow::readCycleSettings() const
{
    return {textInLocalEncoding(ui_->cloudThresholdEdit), textInLocalEncoding(ui_->clearThresholdEdit),
            ui_->cloudAlarmCheck->isChecked(), ui_->clearAlarmCheck->isChecked()};
}

std::string MainWindow::portName() const
{
    return textInLocalEncoding(ui_->portNameEdit);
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

void MainWindow::setCsfHighlight(bool highlighted)
{
    // The tooltip background marks a cloudy sky; the box's own window colour
    // is the default. Both follow the desktop's colour scheme.
    const QColor wanted =
        QApplication::palette(ui_->csfValue).color(highlighted ? QPalette::ToolTipBase : QPalette::Base);
    QPalette palette = ui_->csfValue->palette();
    // Setting even the same palette again restyles and repaints the box.
    if (palette.color(QPalette::Base) == wanted)
        return;
    palette.setColor(QPalette::Base, wanted);
    ui_->csfValue->setPalette(palette);
}

void MainWindow::showSilenceNotice()
{
    const std::optional<std::string> &notice = station_->silenceNotice();
    silenceNotice_->setText(notice ? QString::fromLocal8Bit(*notice) : QString());
    silenceNotice_->setVisible(notice.has_value());
}

void MainWindow::showLogNotice()
{
    const std::optional<std::string> &notice = station_->logNotice();
    logNotice_->setText(notice ? QString::fromLocal8Bit(*notice) : QString());
    logNotice_->setVisible(notice.has_value());
}

void MainWindow::testCloudAlarm()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(cloudSound_); });
}

void MainWindow::testClearAlarm()
{
    runGuarded(*services_.errorBox, [this] { services_.sound->play(clearSound_); });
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
    QFileDialog dialog(this, QStringLiteral("Open existing file"));
    dialog.setObjectName(QStringLiteral("LogsDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Qt names files with "/" everywhere; Windows users read "\".
    QMessageBox message(QMessageBox::NoIcon, QApplication::applicationName(),
                        QDir::toNativeSeparators(dialog.selectedFiles().constFirst()), QMessageBox::Ok, this);
    message.setObjectName(QStringLiteral("LogsMessage"));
    message.setTextFormat(Qt::PlainText);
    message.exec();
}
