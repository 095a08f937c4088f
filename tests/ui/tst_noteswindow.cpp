/*
 * Checks the window that shows the program's notes: its exact text for a given log folder, that
 * the text can be copied but not changed, where the window appears, and that closing it hides it
 * without ending the program. Most tests build a Windows, which holds a plain widget in the main
 * window's place and the notes that belong to it, and then call showNotes. Called while the notes
 * are up, showNotes leaves them where they are; called after a close, it centres them over the
 * main widget again. Focus and position are read only after waiting for the window to be active or
 * exposed.
 */
#include "noteswindow.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace {

// The folder the notes name: the one this run's log is written to.
const QString kLogFolder = QStringLiteral("/home/observer/nights");

// The nine lines of the notes; only the eighth names the folder.
QString notesText(const QString &logFolder = kLogFolder)
{
    // The two literals about the CSF have no comma between them and so form one line; a comma
    // there would make ten lines of nine. The blank after "Excel." belongs to the text and is
    // compared too.
    return QStringList{
        R"(Values larger than the threshold for "clear" will trigger a notification that it is clear.)",
        "",
        "Values greater than CSF threshold will generate a cloudy notification.",
        "",
        "The CSF (Cloudy Sky factor) indicates the amount of variability of sky brightness and therefore "
        "detects short term fluctuation--clouds.",
        "",
        "Log files (_date_time_.csv) are created in the folder:",
        "  " + logFolder,
        "and can be opened directly with Excel. ",
    }
        .join('\n');
}

// Stands in for the main window: the notes only need its place on screen.
struct Windows
{
    // Declared before the notes, which take its address. Members are destroyed in reverse order,
    // so the notes go first and never outlive this widget.
    QWidget mainWindow;
    NotesWindow notes{&mainWindow, kLogFolder};

    Windows()
    {
        // A fixed place gives the centring checks a known target.
        mainWindow.setGeometry(200, 150, 318, 324);
        mainWindow.show();
    }

    QPlainTextEdit *memo() { return notes.findChild<QPlainTextEdit *>("notesText"); }
    QPushButton *closeButton() { return notes.findChild<QPushButton *>("closeButton"); }
};

int visibleNotesWindows()
{
    int count = 0;
    // A closed notes window can still be among the top-level widgets, so being visible is part of
    // the count. Each match adds 1.
    for (const QWidget *window : QApplication::topLevelWidgets())
        count += qobject_cast<const NotesWindow *>(window) && window->isVisible();
    return count;
}

} // namespace

class NotesWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void hiddenUntilShown();
    void notesTextIsExact_data();
    void notesTextIsExact();
    void textCanBeCopiedNotEdited();
    void showingAgainKeepsItInFrontWhereItWas();
    void hiddenThenShownIsCentredAgain_data();
    void hiddenThenShownIsCentredAgain();
    void closingNeverQuits();

private:
    // Kept out of the private slots, since QTest would run it as a test.
    static void verifyCentredOver(const QWidget &window, const QWidget &over);
};

// Compares the centres of the frames, title bars included. Halving odd and even sizes can leave
// one pixel over, so an offset of 1,0 passes, while 1,1 adds up to 2 and fails. A failure here
// returns only from this helper; the calling test is marked as failed but carries on.
void NotesWindowTest::verifyCentredOver(const QWidget &window, const QWidget &over)
{
    const QPoint offset = window.frameGeometry().center() - over.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 1,
             qPrintable(QString("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
}

void NotesWindowTest::hiddenUntilShown()
{
    Windows windows;
    QVERIFY(!windows.notes.isVisible());
    QCOMPARE(windows.notes.windowTitle(), QString("Notes"));
    QCOMPARE(windows.notes.size(), QSize(320, 233));
    QVERIFY(!windows.notes.isModal());
}

void NotesWindowTest::notesTextIsExact_data()
{
    QTest::addColumn<QString>("logFolder");
    QTest::newRow("POSIX folder") << kLogFolder;
    // In a raw string each backslash stands for itself, so the folder has to appear in the notes
    // with single ones.
    QTest::newRow("Windows folder, blanks, single backslashes") << R"(C:\Users\Ann Lee\Nights)";
    QTest::newRow("letters beyond ASCII") << QStringLiteral("/home/j\u00fcrgen/N\u00e4chte");
}

void NotesWindowTest::notesTextIsExact()
{
    QFETCH(QString, logFolder);
    // Not shown at all: the text has to be in place from construction on.
    QWidget mainWindow;
    NotesWindow notes(&mainWindow, logFolder);
    QCOMPARE(notes.findChild<QPlainTextEdit *>("notesText")->toPlainText(), notesText(logFolder));
}

void NotesWindowTest::textCanBeCopiedNotEdited()
{
    Windows windows;
    windows.notes.showNotes();
    QVERIFY(QTest::qWaitForWindowActive(&windows.notes));
    QPlainTextEdit *memo = windows.memo();
    QVERIFY(memo->hasFocus());

    QTest::keyClicks(memo, "typed");
    QTest::keyClick(memo, Qt::Key_Delete);
    QCOMPARE(memo->toPlainText(), notesText());

    // Emptied first, so that text left from an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), notesText());
    // The long line wraps inside the window instead of running off its edge.
    QCOMPARE(memo->horizontalScrollBar()->maximum(), 0);

    // The key has to move the focus on to the button and not be taken by the text box.
    QTest::keyClick(memo, Qt::Key_Tab);
    QVERIFY(windows.closeButton()->hasFocus());
}

void NotesWindowTest::showingAgainKeepsItInFrontWhereItWas()
{
    Windows windows;
    windows.notes.showNotes();
    QVERIFY(QTest::qWaitForWindowActive(&windows.notes));
    // Moved off centre, so that centring the window again would show up as a changed position.
    windows.notes.move(windows.notes.pos() + QPoint(40, 30));
    const QPoint movedTo = windows.notes.pos();

    // Puts the other window in front, so that showNotes has to bring the notes back and not merely
    // leave them there.
    windows.mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&windows.mainWindow));
    windows.notes.showNotes();
    QVERIFY(QTest::qWaitForWindowActive(&windows.notes));

    QCOMPARE(windows.notes.pos(), movedTo);
    QCOMPARE(visibleNotesWindows(), 1);
}

void NotesWindowTest::hiddenThenShownIsCentredAgain_data()
{
    QTest::addColumn<bool>("byCloseButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("title-bar close") << false;
}

void NotesWindowTest::hiddenThenShownIsCentredAgain()
{
    QFETCH(bool, byCloseButton);

    Windows windows;
    windows.notes.showNotes();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.notes));
    verifyCentredOver(windows.notes, windows.mainWindow);
    // Both windows move before the close. Neither the notes' last place nor the centre they had at
    // first would pass the second check.
    windows.notes.move(20, 10);
    windows.mainWindow.move(400, 300);

    if (byCloseButton)
        QTest::mouseClick(windows.closeButton(), Qt::LeftButton);
    else
        QVERIFY(windows.notes.close());
    QVERIFY(!windows.notes.isVisible());

    windows.notes.showNotes();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.notes));
    verifyCentredOver(windows.notes, windows.mainWindow);
    QCOMPARE(windows.memo()->toPlainText(), notesText());
}

void NotesWindowTest::closingNeverQuits()
{
    // The notes as the only window on screen: closing the last window that
    // may end the program would quit the running event loop here.
    Windows windows;
    windows.mainWindow.hide();
    // Any value but 0 would do: a loop ended by quit() returns 0, so the two endings can be told
    // apart.
    constexpr int kStillRunning = 7;
    // Runs once exec() has started, because only a running loop can be quit. The notes are closed
    // both ways, by the button and by close().
    QTimer::singleShot(0, &windows.notes, [&windows] {
        windows.notes.showNotes();
        QTest::mouseClick(windows.closeButton(), Qt::LeftButton);
        windows.notes.showNotes();
        windows.notes.close();
    });
    // Leaves the loop 100 ms to react to the closes. Had one of them ended it, exec() would have
    // returned before this with another code.
    QTimer::singleShot(100, qApp, [] { QCoreApplication::exit(kStillRunning); });
    QCOMPARE(QCoreApplication::exec(), kStillRunning);
    QVERIFY(!windows.notes.isVisible());
}

QTEST_MAIN(NotesWindowTest)
#include "tst_noteswindow.moc"
