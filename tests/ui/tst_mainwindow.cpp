// The main window as the observer first sees it: its controls, their
// settings, the defaults and the command line.

#include "windowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

Q_DECLARE_METATYPE(std::vector<std::string>)

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");

        const auto row = [](const char *name, const char *kind, QRect geometry, const char *text,
                            const char *hint = "") {
            QTest::newRow(name) << name << kind << geometry << text << hint;
        };
        row("mpsasLabel", "QLabel", {4, 26, 44, 16}, "mpsas:");
        row("csfLabel", "QLabel", {21, 53, 27, 16}, "CSF:", "Clear Sky Factor");
        row("readingValue", "QLineEdit", {49, 22, 60, 25}, "");
        row("csfValue", "QLineEdit", {49, 49, 60, 25}, "", "Clear Sky Factor");
        row("portLabel", "QLabel", {11, 89, 29, 16}, "Port:");
        row("portNameEdit", "QLineEdit", {49, 85, 95, 25}, "COM7", "Device port");
        row("testCloudAlarmButton", "QPushButton", {285, 49, 30, 24}, "Test", "Test Cloudy Sky alarm sound");
        row("csfProgressBar", "QProgressBar", {49, 73, 60, 5}, "");
        row("testClearAlarmButton", "QPushButton", {285, 23, 30, 24}, "Test", "Test Clear Sky alarm sound");
        row("settingsButton", "QPushButton", {146, 85, 64, 25}, "Settings");
        row("cloudAlarmCheck", "QCheckBox", {178, 49, 102, 24}, "CloudyAlarm");
        row("clearAlarmCheck", "QCheckBox", {178, 22, 91, 24}, "ClearAlarm");
        row("readingColumnLabel", "QLabel", {51, 6, 49, 16}, "Reading");
        row("thresholdColumnLabel", "QLabel", {114, 6, 60, 16}, "Threshold");
        row("cloudThresholdEdit", "QLineEdit", {114, 49, 60, 25}, "2.0");
        row("clearThresholdEdit", "QLineEdit", {114, 22, 60, 25}, "19");
        row("trendChart", "TrendChartView", {2, 110, 315, 194}, "");
        row("legendButton", "QPushButton", {256, 85, 59, 25}, "Legend");
        row("logsButton", "QPushButton", {211, 85, 43, 25}, "Logs");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(QString, hint);

        WindowFixture f;
        auto *control = f.form->findChild<QWidget *>(name);
        QVERIFY(control);
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
        QCOMPARE(control->geometry(), geometry);
        QCOMPARE(control->toolTip(), hint);
        QString shown;
        if (auto *label = qobject_cast<QLabel *>(control))
            shown = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            shown = edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            shown = button->text();
        QCOMPARE(shown, text);
    }

    void settings()
    {
        WindowFixture f;
        QVERIFY(f.child<QLineEdit>("readingValue")->isReadOnly());
        QVERIFY(f.child<QLineEdit>("csfValue")->isReadOnly());
        QVERIFY(!f.child<QLineEdit>("portNameEdit")->isReadOnly());
        QVERIFY(!f.child<QLineEdit>("cloudThresholdEdit")->isReadOnly());
        QVERIFY(!f.child<QLineEdit>("clearThresholdEdit")->isReadOnly());
        QVERIFY(!f.child<QCheckBox>("cloudAlarmCheck")->isChecked());
        QVERIFY(!f.child<QCheckBox>("clearAlarmCheck")->isChecked());
        QVERIFY(f.child<QPushButton>("settingsButton")->isHidden());

        const auto textColour = [&](const char *name) {
            return f.child<QWidget>(name)->palette().color(QPalette::WindowText);
        };
        QCOMPARE(textColour("mpsasLabel"), QColor(Qt::blue));
        QCOMPARE(textColour("csfLabel"), QColor(Qt::red));
        QCOMPARE(textColour("cloudAlarmCheck"), QColor(Qt::red));
        QCOMPARE(textColour("clearAlarmCheck"), QColor(Qt::blue));

        const QProgressBar *bar = f.child<QProgressBar>("csfProgressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);

        QTimer *timer = f.form->readingTimer();
        QCOMPARE(timer->interval(), 2000);
        QVERIFY(timer->isActive());
    }

    void window()
    {
        WindowFixture f;
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Noxel Zenitor"));
        QCOMPARE(f.form->size(), QSize(318, 324));
        QVERIFY(!(f.form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.form->windowFlags() & Qt::WindowMinimizeButtonHint);

        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        QStatusBar *status = f.form->findChild<QStatusBar *>(QStringLiteral("statusBar"));
        QCOMPARE(status->geometry(), QRect(0, 303, 318, 21));
        QVERIFY(status->currentMessage().isEmpty());

        // Only the status line follows a resize.
        f.form->resize(400, 400);
        QTRY_COMPARE(status->geometry(), QRect(0, 379, 400, 21));
        QCOMPARE(f.child<QWidget>("trendChart")->geometry(), QRect(2, 110, 315, 194));
        QCOMPARE(f.child<QWidget>("legendButton")->geometry(), QRect(256, 85, 59, 25));
    }

    void tabOrder()
    {
        WindowFixture f;
        const QStringList expected{"readingValue",       "csfValue",
                                   "portNameEdit",       "testCloudAlarmButton",
                                   "csfProgressBar",     "testClearAlarmButton",
                                   "settingsButton",     "cloudAlarmCheck",
                                   "clearAlarmCheck",    "cloudThresholdEdit",
                                   "clearThresholdEdit", "legendButton",
                                   "logsButton"};
        QWidget *widget = f.child<QWidget>("readingValue");
        QStringList order;
        for (int i = 0; i < expected.size(); ++i) {
            order.append(widget->objectName());
            widget = widget->nextInFocusChain();
            while (!expected.contains(widget->objectName()) && widget != f.child<QWidget>("readingValue"))
                widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, expected);
    }

    // Tab from control to control: the hidden button, the progress bar and
    // the chart are no stops.
    void tabKeyVisitsTheControlsInOrder()
    {
        WindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QWidget *first = f.child<QWidget>("readingValue");
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (int press = 0; press < 16 && (visited.isEmpty() || QApplication::focusWidget() != first);
             ++press) {
            visited.append(QApplication::focusWidget()->objectName());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited,
                 (QStringList{"readingValue", "csfValue", "portNameEdit", "testCloudAlarmButton",
                              "testClearAlarmButton", "cloudAlarmCheck", "clearAlarmCheck",
                              "cloudThresholdEdit", "clearThresholdEdit", "legendButton", "logsButton"}));
        QCOMPARE(f.child<QWidget>("trendChart")->focusPolicy(), Qt::NoFocus);
    }

    void windowNeverShrinksBelowItsControls()
    {
        WindowFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        f.form->resize(100, 80);
        QTRY_COMPARE(f.form->size(), QSize(318, 324));
        for (const QWidget *control : f.form->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(f.form->rect().contains(control->geometry()), qPrintable(control->objectName()));
        for (const QWidget *control :
             f.child<QWidget>("centralArea")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(control->geometry().right() < f.form->width(), qPrintable(control->objectName()));
    }

    void logFolderIsWhereTheLogIs()
    {
        WindowFixture f;
        const QString log = QDir(f.form->logFolder()).filePath(QString::fromStdString(f.form->logFileName()));
        QVERIFY2(QFileInfo::exists(log), qPrintable(log));
        QCOMPARE(QFileInfo(f.form->logFolder()).canonicalFilePath(),
                 QFileInfo(f.folder.path()).canonicalFilePath());
    }

    void commandLine_data()
    {
        QTest::addColumn<std::vector<std::string>>("arguments");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("cloudSound");
        QTest::addColumn<QString>("clearSound");

        QTest::newRow("defaults") << std::vector<std::string>{} << "2.0"
                                  << "19"
                                  << "COM7"
                                  << "cloudalarm.wav"
                                  << "clearalarm.wav";
        QTest::newRow("every option")
            << std::vector<std::string>{"-t=3", "-u=20.5", "-c=/dev/ttyACM0", "-1=a b.wav", "-2="} << "3"
            << "20.5"
            << "/dev/ttyACM0"
            << "a b.wav"
            << "";
        QTest::newRow("prefix case, last wins, strangers ignored")
            << std::vector<std::string>{"-C=com3", "-x=5", "c=COM3", "--c=COM3", "/c=COM3", "-c", "-c=COM4"}
            << "2.0"
            << "19"
            << "COM4"
            << "cloudalarm.wav"
            << "clearalarm.wav";
        QTest::newRow("empty threshold") << std::vector<std::string>{"-t="} << ""
                                         << "19"
                                         << "COM7"
                                         << "cloudalarm.wav"
                                         << "clearalarm.wav";
    }

    void commandLine()
    {
        QFETCH(std::vector<std::string>, arguments);
        QFETCH(QString, cloud);
        QFETCH(QString, clear);
        QFETCH(QString, port);
        QFETCH(QString, cloudSound);
        QFETCH(QString, clearSound);

        WindowFixture f(arguments);
        QCOMPARE(f.child<QLineEdit>("cloudThresholdEdit")->text(), cloud);
        QCOMPARE(f.child<QLineEdit>("clearThresholdEdit")->text(), clear);
        QCOMPARE(f.child<QLineEdit>("portNameEdit")->text(), port);
        QCOMPARE(QString::fromStdString(f.form->cloudSoundName()), cloudSound);
        QCOMPARE(QString::fromStdString(f.form->clearSoundName()), clearSound);
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void noMeterLeavesTheReadoutsEmpty()
    {
        WindowFixture f({"-c=/nonexistent/port"});
        f.form->runReadingCycle();
        QVERIFY(f.child<QLineEdit>("readingValue")->text().isEmpty());
        QVERIFY(f.child<QLineEdit>("csfValue")->text().isEmpty());
        QCOMPARE(f.form->fillCount(), 0);
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void buttonsWithoutCodeChangeNothing()
    {
        WindowFixture f;
        f.child<QPushButton>("settingsButton")->click();
        QTest::mouseClick(f.child<QCheckBox>("cloudAlarmCheck"), Qt::LeftButton);
        QTest::mouseClick(f.child<QCheckBox>("clearAlarmCheck"), Qt::LeftButton);
        QVERIFY(f.sound.played.empty());
        QVERIFY(f.child<QLineEdit>("csfValue")->text().isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
