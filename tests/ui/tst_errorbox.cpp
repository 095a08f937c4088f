// The error box: its text, its two answers, and that no error unwinds
// through the event dispatch.

#include "noxelapplication.h"
#include "runerror.h"
#include "windowfixture.h"

#include <QLabel>
#include <QProcess>
#include <QtTest>

#include <cstring>

namespace {

// Shared by the test that starts the child and by main, which recognises it.
const char kCancelChild[] = "--report-and-cancel";

// Run in a child process: the real error box, answered with Cancel.
int reportAndCancel(int argc, char **argv)
{
    NoxelApplication app(argc, argv);
    // Built without a callback, unlike the boxes in the tests, so that Cancel takes its real
    // course and ends the process.
    ErrorBox errorBox;
    ErrorBoxAnswerer answerer(QMessageBox::Cancel);
    // Queued so that the report happens once exec is running its event loop.
    QTimer::singleShot(0, [&] { errorBox.report(RunError("Disk Full")); });
    // A way out if Cancel has no effect: exit code 3 after 20 seconds, before the parent's
    // 30-second wait is over, so the parent sees a wrong code and not a timeout.
    QTimer::singleShot(20000, [&] { QApplication::exit(3); });
    return app.exec(); // reached only when Cancel did not end the program
}

// Stands for a handler that lets an error escape. Only QEvent::User throws; other events go to
// QObject as usual.
class ThrowingObject : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw RunError("Floating point overflow");
        return QObject::event(event);
    }
};

} // namespace

// Most tests hand ErrorBox a callback that replaces ending the program, so that Cancel can be
// pressed within the test run. The box is answered either by clicking a button directly, when the
// state while it is open matters, or by an ErrorBoxAnswerer, which needs the event loop that the
// QTRY macros keep turning.
class ErrorBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("full stop added") << "File not found"
                                         << "File not found.";
        QTest::newRow("full stop kept") << "Already said."
                                        << "Already said.";
        // A message that ends in a digit gets its full stop like one that ends in a letter.
        QTest::newRow("number in message") << "Unknown Run-Time error : 017"
                                           << "Unknown Run-Time error : 017.";
    }

    void text()
    {
        QFETCH(QString, message);
        QFETCH(QString, firstLine);
        QCOMPARE(ErrorBox::textFor(message), firstLine
                                                 + "\n\nPress OK to ignore and risk data corruption.\n"
                                                   "Press Cancel to kill the program.");
    }

    void boxIsOnScreenWhenReportReturns()
    {
        ErrorBox errorBox([] {});
        // No answerer is set up here, so a report that waited for the answer would hang the test;
        // the checks below rely on it returning with the box still open.
        errorBox.report(RunError("Access denied"));
        QVERIFY(errorBox.isOpen());
        const QList<QMessageBox *> boxes = openErrorBoxes();
        QCOMPARE(boxes.size(), 1);
        QMessageBox *box = boxes.constFirst();
        QVERIFY(box->isModal());
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
        QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        box->button(QMessageBox::Ok)->click();
        QVERIFY(!errorBox.isOpen());
    }

    void textIsShownAsTyped()
    {
        ErrorBox errorBox([] {});
        errorBox.report(RunError("<b>night</b>.csv & more"));
        // value(0) gives a null pointer for an empty list, so a missing box fails the check below
        // instead of crashing.
        QMessageBox *box = openErrorBoxes().value(0);
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        // The name Qt gives the message box's inner text label. Checking the label as well shows
        // that the format reached the widget that draws the text, where markup would otherwise be
        // interpreted.
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), ErrorBox::textFor("<b>night</b>.csv & more"));
        box->button(QMessageBox::Ok)->click();
    }

    void okCarriesOnCancelEnds_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("killed");
        QTest::newRow("OK") << QMessageBox::Ok << false;
        QTest::newRow("Cancel") << QMessageBox::Cancel << true;
    }

    void okCarriesOnCancelEnds()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, killed);
        bool wasKilled = false;
        ErrorBox errorBox([&] { wasKilled = true; });
        ErrorBoxAnswerer answerer(answer);
        errorBox.report(RunError("Disk Full"));
        QTRY_VERIFY(!errorBox.isOpen());
        QCOMPARE(wasKilled, killed);
        QCOMPARE(answerer.texts, QStringList{ErrorBox::textFor("Disk Full")});
    }

    void cancelEndsTheProgramWithExitCodeZero()
    {
        // Runs this same executable again, because a real Cancel in this process would end the
        // test run.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kCancelChild});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the code, since an exit code means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void aSecondFailureDoesNotStackABox()
    {
        ErrorBox errorBox([] {});
        for (int failure = 0; failure < 3; ++failure)
            errorBox.report(RunError("File not found"));
        QCOMPARE(openErrorBoxes().size(), 1);
        // Of three reports the first opens the box, and the other two are only counted.
        QCOMPARE(errorBox.suppressedWhileOpen(), 2);
        openErrorBoxes().constFirst()->button(QMessageBox::Ok)->click();
        QVERIFY(!errorBox.isOpen());
        // Waits through the event loop, as a closed box need not leave the list at once.
        QTRY_VERIFY(openErrorBoxes().isEmpty());
        // Once answered, the next failure has its own box.
        errorBox.report(RunError("File not found"));
        QCOMPARE(openErrorBoxes().size(), 1);
        openErrorBoxes().constFirst()->button(QMessageBox::Ok)->click();
    }

    // The fault behind the open box: a timer whose own handler opened the box
    // is not held up by it.
    void theFailingTimerKeepsTicking()
    {
        ErrorBox errorBox([] {});
        QTimer timer;
        int ticks = 0;
        int ticksWhileOpen = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            runGuarded(errorBox, [&] {
                ++ticks;
                // The bool adds 0 or 1. The first tick finds no box and adds 0; later ones add 1
                // for as long as the box stays open.
                ticksWhileOpen += errorBox.isOpen();
                throw RunError("Disk Full");
            });
        });
        timer.start(10);
        QTRY_VERIFY(ticksWhileOpen >= 5);
        QCOMPARE(openErrorBoxes().size(), 1);
        // Only the first failure opened the box, so after 6 ticks, for example, 5 are suppressed.
        QCOMPARE(errorBox.suppressedWhileOpen(), ticks - 1);
        // Stopped before the answer, since a further tick would open a new box.
        timer.stop();
        openErrorBoxes().constFirst()->button(QMessageBox::Ok)->click();
    }

    void actionsWaitForTheAnswer_data()
    {
        QTest::addColumn<bool>("boxOpen");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("ranAtOnce");
        QTest::addColumn<bool>("ranAfterAnswer");
        QTest::newRow("no box: at once") << false << QMessageBox::Ok << true << true;
        QTest::newRow("box answered OK: after the answer") << true << QMessageBox::Ok << false << true;
        QTest::newRow("box answered Cancel: never") << true << QMessageBox::Cancel << false << false;
    }

    void actionsWaitForTheAnswer()
    {
        QFETCH(bool, boxOpen);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, ranAtOnce);
        QFETCH(bool, ranAfterAnswer);
        // The empty callback lets the test go on after Cancel and see that the action was dropped.
        ErrorBox errorBox([] {});
        if (boxOpen)
            errorBox.report(RunError("File not found"));
        bool ran = false;
        errorBox.afterAnswer([&] { ran = true; });
        QCOMPARE(ran, ranAtOnce);
        if (boxOpen)
            openErrorBoxes().constFirst()->button(answer)->click();
        // Compared right after the click without turning the event loop, so the waiting action has
        // to run within the click itself.
        QCOMPARE(ran, ranAfterAnswer);
    }

    void guardedHandlerReportsInsteadOfUnwinding()
    {
        ErrorBox errorBox([] {});
        ErrorBoxAnswerer answerer;
        bool after = false;
        runGuarded(errorBox, [] { throw RunError("Access denied"); });
        // Reached only if runGuarded returned normally; an error passing through it would skip
        // this line.
        after = true;
        QVERIFY(after);
        QTRY_COMPARE(answerer.texts, QStringList{ErrorBox::textFor("Access denied")});
    }

    void applicationCatchesWhatEscapesAHandler()
    {
        // The cast holds because main below creates a NoxelApplication.
        auto *app = static_cast<NoxelApplication *>(QCoreApplication::instance());
        ErrorBox errorBox([] {});
        app->setErrorBox(&errorBox);
        ErrorBoxAnswerer answerer;
        ThrowingObject thrower;
        // Posted, not called directly, so that the throw happens inside event dispatch once
        // QTRY_COMPARE turns the loop. Qt takes ownership of the event.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(answerer.texts, QStringList{ErrorBox::textFor("Floating point overflow")});
        // The application is given the address of a local box, so it must let go before that box
        // is destroyed.
        app->setErrorBox(nullptr);
    }
};

// Written out instead of using QTEST_MAIN because the tests need a NoxelApplication, and because
// the child mode has to branch off before any application object exists: the child creates its
// own.
int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kCancelChild) == 0)
        return reportAndCancel(argc, argv);
    NoxelApplication app(argc, argv);
    ErrorBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
