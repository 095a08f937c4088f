// The error box: its text, its two answers, and that no error unwinds
// through the event dispatch.

#include "formfixture.h"
#include "noxelapplication.h"
#include "runerror.h"

#include <QProcess>
#include <QtTest>

#include <cstring>

namespace {

const char kCancelChild[] = "--report-and-cancel";

// Run in a child process: the real error box, answered with Cancel.
int reportAndCancel(int argc, char **argv)
{
    NoxelApplication app(argc, argv);
    ErrorBox errorBox;
    ErrorBoxAnswerer answerer(QMessageBox::Cancel);
    QTimer::singleShot(0, [&] { errorBox.report(RunError("Disk Full")); });
    QTimer::singleShot(20000, [&] { QApplication::exit(3); });
    return app.exec(); // reached only when Cancel did not end the program
}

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

    void boxLooksAsItShould()
    {
        ErrorBox errorBox([] {});
        QMessageBox::Icon icon{};
        QString title;
        QMessageBox::StandardButtons buttons;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            icon = box->icon();
            title = box->windowTitle();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        errorBox.report(RunError("Access denied"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(title, QCoreApplication::applicationName());
        QCOMPARE(buttons, QMessageBox::Ok | QMessageBox::Cancel);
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
        QCOMPARE(wasKilled, killed);
        QCOMPARE(answerer.texts, QStringList{ErrorBox::textFor("Disk Full")});
    }

    void cancelEndsTheProgramWithExitCodeZero()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {kCancelChild});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void aSecondFailureDoesNotStackABox()
    {
        ErrorBox errorBox([] {});
        int boxesSeen = 0;
        QTimer::singleShot(0, [&] {
            ++boxesSeen;
            // A cycle failing behind the open box.
            errorBox.report(RunError("File not found"));
            errorBox.report(RunError("File not found"));
            qobject_cast<QMessageBox *>(QApplication::activeModalWidget())->button(QMessageBox::Ok)->click();
        });
        errorBox.report(RunError("File not found"));
        QCOMPARE(boxesSeen, 1);
        QCOMPARE(errorBox.suppressedWhileOpen(), 2);
        QVERIFY(!errorBox.isOpen());
    }

    void guardedHandlerReportsInsteadOfUnwinding()
    {
        ErrorBox errorBox([] {});
        ErrorBoxAnswerer answerer;
        bool after = false;
        runGuarded(errorBox, [] { throw RunError("Access denied"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(answerer.texts, QStringList{ErrorBox::textFor("Access denied")});
    }

    void applicationCatchesWhatEscapesAHandler()
    {
        auto *app = static_cast<NoxelApplication *>(QCoreApplication::instance());
        ErrorBox errorBox([] {});
        app->setErrorBox(&errorBox);
        ErrorBoxAnswerer answerer;
        ThrowingObject thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(answerer.texts, QStringList{ErrorBox::textFor("Floating point overflow")});
        app->setErrorBox(nullptr);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kCancelChild) == 0)
        return reportAndCancel(argc, argv);
    NoxelApplication app(argc, argv);
    ErrorBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
