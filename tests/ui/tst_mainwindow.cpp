// The main window as the observer first sees it: its controls, their
// settings, the defaults and the command line.

#include "windowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

// The commandLine table carries its arguments in this type, and QTest stores table cells through
// Qt's meta-type system. The macro specialises a template, so it stands at global scope, ahead of
// the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Tries one cast after another and takes the first that fits. QAbstractButton covers both push
// buttons and check boxes. A widget of another kind, such as the progress bar or the chart, gives
// an empty string, which is what their rows in controls_data expect.
QString shownText(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    return {};
}

// Whether the control's text, in its own font, has room in it: a label as
// wide as it needs, a check box's text beside its box, a caption within its
// button's face.
bool textFits(const QWidget *control)
{
    // A label's minimum size hint already counts its margins along with its text, so it is
    // compared with the whole width and needs no font metrics.
    if (qobject_cast<const QLabel *>(control))
        return control->minimumSizeHint().width() <= control->width();
    const int textWidth = control->fontMetrics().horizontalAdvance(shownText(control));
    if (const auto *check = qobject_cast<const QCheckBox *>(control)) {
        // The style works out its rectangles from this option and not from the widget alone, so
        // the state, size and text have to be filled in first. SE_CheckBoxContents is the area
        // beside the box, so the box itself does not count as room for the text.
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        return textWidth
               <= check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check).width();
    }
    // For a widget that shownText knows no text for, the text width is 0 and the check passes.
    return textWidth <= control->contentsRect().width();
}

// Gives a control's rectangle in the window's own coordinates, so that the status bar and the
// controls inside centralArea can be compared. A name that is not found gives a null rectangle,
// with left 0 and right -1. That fails the overlap checks in layoutOrder, and a window's rectangle
// does not contain it, so a misspelt name shows up as a failure.
QRect geometryInWindow(const WindowFixture &f, const QString &name)
{
    const QWidget *control = f.mainWindow->findChild<QWidget *>(name);
    return control ? QRect(control->mapTo(f.mainWindow.get(), QPoint(0, 0)), control->size()) : QRect();
}

} // namespace

// Each test body builds a WindowFixture of its own and the class has no fields, so no test depends
// on what another one did. A slot whose name ends in _data fills the table for the slot of the
// same name, which then runs once for each row.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");

        // The hint defaults to an empty string, and controls() compares it like the others: a row
        // without a hint demands that the control has no tooltip.
        const auto row = [](const char *name, const char *kind, const char *text, const char *hint = "") {
            QTest::newRow(name) << name << kind << text << hint;
        };
        row("mpsasLabel", "QLabel", "mpsas:");
        row("csfLabel", "QLabel", "CSF:", "Clear Sky Factor");
        row("readingValue", "QLineEdit", "");
        row("csfValue", "QLineEdit", "", "Clear Sky Factor");
        row("portLabel", "QLabel", "Port:");
        row("portNameEdit", "QLineEdit", "COM7", "Device port");
        row("testCloudAlarmButton", "QPushButton", "Test", "Test Cloudy Sky alarm sound");
        row("csfProgressBar", "QProgressBar", "");
        row("testClearAlarmButton", "QPushButton", "Test", "Test Clear Sky alarm sound");
        row("settingsButton", "QPushButton", "Settings");
        row("cloudAlarmCheck", "QCheckBox", "CloudyAlarm");
        row("clearAlarmCheck", "QCheckBox", "ClearAlarm");
        row("readingColumnLabel", "QLabel", "Reading");
        row("thresholdColumnLabel", "QLabel", "Threshold");
        row("cloudThresholdEdit", "QLineEdit", "2.0");
        row("clearThresholdEdit", "QLineEdit", "19");
        row("trendChart", "TrendChartView", "");
        row("legendButton", "QPushButton", "Legend");
        row("logsButton", "QPushButton", "Logs");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, hint);

        WindowFixture f;
        auto *control = f.mainWindow->findChild<QWidget *>(name);
        // Ends the test here when the name is unknown, before the pointer is used below.
        QVERIFY(control);
        // The meta-object names the control's actual class, so the match is exact: a QPushButton
        // subclass with its own Q_OBJECT would fail a "QPushButton" row.
        QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
        QCOMPARE(control->toolTip(), hint);
        QCOMPARE(shownText(control), text);
    }

    // What the layout promises, not its numbers: the rows and columns as
    // the observer reads them, each label before its box.
    void layoutOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("relation");
        QTest::addColumn<QString>("second");
        const auto row = [](const char *first, const char *relation, const char *second) {
            // The three parts make up the row's name, so a failure reads like "mpsasLabel left of
            // readingValue".
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(first, relation, second)))
                << first << relation << second;
        };
        // The reading's row carries the clear alarm, the CSF's the cloud alarm.
        row("mpsasLabel", "left of", "readingValue");
        // Only neighbours are paired. Both edges must grow strictly from one to the next, so
        // mpsasLabel before readingValue and readingValue before clearThresholdEdit also put
        // mpsasLabel before clearThresholdEdit.
        row("readingValue", "left of", "clearThresholdEdit");
        row("clearThresholdEdit", "left of", "clearAlarmCheck");
        row("clearAlarmCheck", "left of", "testClearAlarmButton");
        row("csfLabel", "left of", "csfValue");
        row("csfValue", "left of", "cloudThresholdEdit");
        row("cloudThresholdEdit", "left of", "cloudAlarmCheck");
        row("cloudAlarmCheck", "left of", "testCloudAlarmButton");
        row("portLabel", "left of", "portNameEdit");
        row("portNameEdit", "left of", "logsButton");
        row("logsButton", "left of", "legendButton");
        row("readingColumnLabel", "above", "readingValue");
        row("thresholdColumnLabel", "above", "clearThresholdEdit");
        row("readingValue", "above", "csfValue");
        row("clearThresholdEdit", "above", "cloudThresholdEdit");
        row("csfValue", "above", "csfProgressBar");
        row("csfProgressBar", "above", "portNameEdit");
        row("portNameEdit", "above", "trendChart");
        // The status bar lies outside centralArea, which is why both rectangles are mapped to the
        // window first.
        row("trendChart", "above", "statusBar");
    }

    void layoutOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, relation);
        QFETCH(QString, second);
        WindowFixture f;
        f.mainWindow->show();
        // The positions are read only once the window is on screen, because the layout may not
        // have placed the controls before that.
        QVERIFY(QTest::qWaitForWindowExposed(f.mainWindow.get()));
        const QRect a = geometryInWindow(f, first);
        const QRect b = geometryInWindow(f, second);
        if (relation == QLatin1String("left of")) {
            // Both edges have to come first, but the two boxes may overlap: 0 to 50 counts as left
            // of 40 to 90.
            QVERIFY2(a.left() < b.left() && a.right() < b.right(), "not before it in the row");
            // The vertical ranges must share at least one pixel row. QRect's bottom is inclusive,
            // so a control with top 10 and height 20 ends at 29: a neighbour starting at 29 is in
            // its row, one starting at 30 is not.
            QVERIFY2(a.top() <= b.bottom() && b.top() <= a.bottom(), "not in the same row");
        } else {
            // The same two checks turned by a quarter. Any relation other than "left of" ends up
            // here, so a new kind of relation in the table needs a branch of its own.
            QVERIFY2(a.top() < b.top() && a.bottom() < b.bottom(), "not above it");
            QVERIFY2(a.left() <= b.right() && b.left() <= a.right(), "not in the same column");
        }
    }

    // Every control the observer uses is shown whole inside the window,
    // its text in full; the button without code stays hidden.
    void nothingIsCut()
    {
        WindowFixture f;
        f.mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.mainWindow.get()));
        const QRect window = f.mainWindow->rect();
        const QWidget *centralArea = f.child<QWidget>("centralArea");
        // Direct children only: the inner widgets that a compound control builds for itself are
        // not controls of the layout and are left out.
        for (QWidget *control : centralArea->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = control->objectName();
            if (name == QLatin1String("settingsButton")) {
                QVERIFY(control->isHidden());
                continue;
            }
            // isVisible is true only when the window is visible too, so the test has to show it
            // first.
            QVERIFY2(control->isVisible(), qPrintable(name));
            QVERIFY2(window.contains(geometryInWindow(f, name)), qPrintable(name));
            QVERIFY2(textFits(control), qPrintable(name + QStringLiteral(": its text is cut")));
        }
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
        // The window is not shown in this test, so isVisible would be false for every control.
        // isHidden tells whether this button was hidden on its own account.
        QVERIFY(f.child<QPushButton>("settingsButton")->isHidden());

        // Looks the control up as a plain QWidget, since labels and check boxes are both asked for
        // their colour here.
        const auto textColour = [&](const char *name) {
            return f.child<QWidget>(name)->palette().color(QPalette::WindowText);
        };
        // The colours pair each label with its alarm: blue for the reading and the clear alarm,
        // red for the CSF and the cloud alarm.
        QCOMPARE(textColour("mpsasLabel"), QColor(Qt::blue));
        QCOMPARE(textColour("csfLabel"), QColor(Qt::red));
        QCOMPARE(textColour("cloudAlarmCheck"), QColor(Qt::red));
        QCOMPARE(textColour("clearAlarmCheck"), QColor(Qt::blue));

        const QProgressBar *bar = f.child<QProgressBar>("csfProgressBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        // A QProgressBar with this range reports -1 until a value is set, so 0 has to be set
        // explicitly.
        QCOMPARE(bar->value(), 0);

        QTimer *timer = f.mainWindow->readingTimer();
        // Milliseconds. The timer must already be running although the window has not been shown.
        QCOMPARE(timer->interval(), 2000);
        QVERIFY(timer->isActive());
    }

    void window()
    {
        WindowFixture f;
        QCOMPARE(f.mainWindow->windowTitle(), QStringLiteral("Noxel Zenitor"));
        QCOMPARE(f.mainWindow->size(), QSize(318, 324));
        QVERIFY(!(f.mainWindow->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.mainWindow->windowFlags() & Qt::WindowMinimizeButtonHint);

        f.mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.mainWindow.get()));
        QStatusBar *status = f.mainWindow->findChild<QStatusBar *>(QStringLiteral("statusBar"));
        // Reads both geometries anew on each call, so it can be asked again after the resize.
        // QRect's bottom is inclusive: in a window 324 high the status bar must end at 323, and at
        // 399 once the height is 400.
        const auto alongTheBottom = [&f, status] {
            const QRect window = f.mainWindow->rect();
            return status->geometry().bottom() == window.bottom() && status->width() == window.width();
        };
        QVERIFY(alongTheBottom());
        QVERIFY(status->currentMessage().isEmpty());

        // Only the status line follows a resize.
        QMap<QString, QRect> before;
        for (const QWidget *control :
             f.child<QWidget>("centralArea")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            before.insert(control->objectName(), control->geometry());
        f.mainWindow->resize(400, 400);
        // The window system may deliver the new size later, hence the waiting form here and for
        // the status bar.
        QTRY_COMPARE(f.mainWindow->size(), QSize(400, 400));
        QTRY_VERIFY(alongTheBottom());
        for (const QWidget *control :
             f.child<QWidget>("centralArea")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QCOMPARE(control->geometry(), before.value(control->objectName()));
    }

    // Follows the focus chain itself, which takes no notice of visibility or focus policy. That is
    // why settingsButton and csfProgressBar are in this list but not among the stops of
    // tabKeyVisitsTheControlsInOrder.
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
            // The chain also runs through widgets that are not listed, such as the window itself,
            // and these are stepped over. It is a ring, so the walk comes back to readingValue at
            // the latest. A listed control missing from the chain therefore leads to a repeated
            // name and a failed comparison, not an endless loop.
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
        f.mainWindow->show();
        // Keyboard focus needs an active window. Without one, QApplication::focusWidget() may be
        // null, and the loop below uses it unchecked.
        QVERIFY(QTest::qWaitForWindowActive(f.mainWindow.get()));
        QWidget *first = f.child<QWidget>("readingValue");
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        // The empty list lets the first round start although the focus is already on the first
        // control. After that, the loop ends when Tab comes back to it. With 11 stops that takes
        // 11 presses; the limit of 16 ends the loop if the focus gets stuck somewhere.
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
        f.mainWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.mainWindow.get()));
        // Far below the window's size of 318 by 324, so the request must not get through.
        f.mainWindow->resize(100, 80);
        QTRY_COMPARE(f.mainWindow->size(), QSize(318, 324));
        for (const QWidget *control :
             f.mainWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(f.mainWindow->rect().contains(control->geometry()), qPrintable(control->objectName()));
        // These positions count from centralArea's left edge. QRect's right is inclusive, so in a
        // window 318 wide the last column a control may cover is 317.
        for (const QWidget *control :
             f.child<QWidget>("centralArea")->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(control->geometry().right() < f.mainWindow->width(), qPrintable(control->objectName()));
    }

    void logFolderIsWhereTheLogIs()
    {
        WindowFixture f;
        // The test runs no reading cycle, so the log has to be there as soon as the window has
        // been built.
        const QString log = QDir(f.mainWindow->logFolder())
                                .filePath(QString::fromStdString(f.mainWindow->station().logFileName()));
        QVERIFY2(QFileInfo::exists(log), qPrintable(log));
        // Canonical paths resolve symbolic links, so a temporary folder that is reached through a
        // link still compares equal.
        QCOMPARE(QFileInfo(f.mainWindow->logFolder()).canonicalFilePath(),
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
        // Shows which option sets what: -t the cloud threshold, -u the clear threshold, -c the
        // port, -1 the cloud sound and -2 the clear sound. A blank inside a value is kept, and
        // "-2=" gives an empty name instead of the default.
        QTest::newRow("every option")
            << std::vector<std::string>{"-t=3", "-u=20.5", "-c=/dev/ttyACM0", "-1=a b.wav", "-2="} << "3"
            << "20.5"
            << "/dev/ttyACM0"
            << "a b.wav"
            << "";
        // An unknown letter, a missing dash, a double dash, a slash and a bare -c must not disturb
        // the result: the port comes from the last argument, COM4, and the other four columns keep
        // their defaults.
        QTest::newRow("prefix case, last wins, strangers ignored")
            << std::vector<std::string>{"-C=com3", "-x=5", "c=COM3", "--c=COM3", "/c=COM3", "-c", "-c=COM4"}
            << "2.0"
            << "19"
            << "COM4"
            << "cloudalarm.wav"
            << "clearalarm.wav";
        // An empty value counts as given: the box stays empty and does not fall back to 2.0.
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
        QCOMPARE(QString::fromStdString(f.mainWindow->cloudSoundName()), cloudSound);
        QCOMPARE(QString::fromStdString(f.mainWindow->clearSoundName()), clearSound);
        // No argument list in the table, however odd, may bring up a message box.
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void noMeterLeavesTheReadoutsEmpty()
    {
        // The port cannot be opened, yet the cycle has to run to its end: no reading shown, none
        // added to the history, and no message box for the observer to answer.
        WindowFixture f({"-c=/nonexistent/port"});
        QVERIFY(f.runCycle());
        QVERIFY(f.child<QLineEdit>("readingValue")->text().isEmpty());
        QVERIFY(f.child<QLineEdit>("csfValue")->text().isEmpty());
        QCOMPARE(f.mainWindow->station().history().fillCount(), 0);
        QVERIFY(f.answerer.texts.isEmpty());
    }

    void buttonsWithoutCodeChangeNothing()
    {
        WindowFixture f;
        // Clicked through the button's own click(), which works while it is hidden, whereas a
        // mouse could not reach it.
        f.child<QPushButton>("settingsButton")->click();
        QTest::mouseClick(f.child<QCheckBox>("cloudAlarmCheck"), Qt::LeftButton);
        QTest::mouseClick(f.child<QCheckBox>("clearAlarmCheck"), Qt::LeftButton);
        // Both alarms are now ticked, but no reading has come in, so nothing may sound yet.
        QVERIFY(f.sound.played.empty());
        QVERIFY(f.child<QLineEdit>("csfValue")->text().isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
