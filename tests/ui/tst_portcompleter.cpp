// The port completions: built from a folder that stands in for /dev, with
// stable by-id links, and offered by the real edit box on the offscreen
// platform.

#include "portcompleter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

// dev/ with four devices and dev/serial/by-id/ with two links to them, a
// link whose device has gone and a file that is no link.
class FakeDevFolder
{
public:
    FakeDevFolder()
    {
        // Creates the folders in between as well, so serial needs no call of its own.
        QDir(dir_.path()).mkpath(QStringLiteral("serial/by-id"));
        for (const char *device : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0"})
            touch(path(device));
        // A relative target counts from the link's own folder, so two steps up from serial/by-id
        // lead to the device beside serial. ttyUSB7 is not among the devices made above, which
        // leaves its link pointing nowhere.
        link("../../ttyUSB0", "serial/by-id/usb-Noxel_Meter_N1234-if00-port0");
        link("../../ttyACM0", "serial/by-id/usb-Other_Maker_Board_99-if00");
        link("../../ttyUSB7", "serial/by-id/usb-Unplugged_Device_1-if00-port0");
        touch(path("serial/by-id/README"));
    }

    QString path(const char *relative) const { return dir_.filePath(QString::fromLatin1(relative)); }
    QString byId() const { return path("serial/by-id"); }

    // Keeps the order given, because the tests compare whole lists, order included.
    QStringList paths(std::initializer_list<const char *> relatives) const
    {
        QStringList all;
        for (const char *relative : relatives)
            all.append(path(relative));
        return all;
    }

private:
    // Opening for writing creates the empty file, and the temporary QFile closes it again at the
    // end of the statement.
    static void touch(const QString &file) { QFile(file).open(QIODevice::WriteOnly); }

    void link(const char *target, const char *name) const
    {
        QFile::link(QString::fromLatin1(target), path(name));
    }

    // Deletes the folder and its contents when the fixture goes.
    QTemporaryDir dir_;
};

// Reads the completer's filtered list row by row, in the order it would be offered. This moves the
// completer's current row and leaves it on the last one.
QStringList offered(QCompleter *completer)
{
    QStringList names;
    for (int row = 0; row < completer->completionCount(); ++row) {
        completer->setCurrentRow(row);
        names.append(completer->currentCompletion());
    }
    return names;
}

} // namespace

class PortCompleterTest : public QObject
{
    Q_OBJECT

private slots:
    void listsStableNamesFirst_data();
    void listsStableNamesFirst();
    void offersOnlyPortsThatExist();
    void leavesTheBoxAsItWas();
    void offersMatchingPortsWhileTyping();
    void takesAnyTypedName();
    void noticesAPortPluggedInLater();
    void asksForPortsOnlyForTheUser();

private:
    // One folder for the whole test class. The tests only read from it; a port plugged in later is
    // added to a list of the test's own.
    FakeDevFolder dev_;
};

void PortCompleterTest::listsStableNamesFirst_data()
{
    QTest::addColumn<QStringList>("systemLocations");
    QTest::addColumn<QString>("byIdFolder");
    QTest::addColumn<QStringList>("names");

    // The two links whose devices exist, sorted by name; the dangling link and README must not
    // appear.
    const QStringList links = dev_.paths(
        {"serial/by-id/usb-Noxel_Meter_N1234-if00-port0", "serial/by-id/usb-Other_Maker_Board_99-if00"});
    // The devices go in unsorted and come out after the links, with their numbers compared as
    // numbers: ttyUSB2 before ttyUSB10, where plain text order would put ttyUSB10 first. ttyUSB0
    // and ttyACM0 keep their own entries although links lead to them.
    QTest::newRow("devices and links")
        << dev_.paths({"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB0"}) << dev_.byId()
        << links + dev_.paths({"ttyACM0", "ttyUSB0", "ttyUSB2", "ttyUSB10"});
    QTest::newRow("links only") << QStringList() << dev_.byId() << links;
    QTest::newRow("no by-id folder, as with no USB device")
        << dev_.paths({"ttyUSB0"}) << dev_.path("serial/none") << dev_.paths({"ttyUSB0"});
    QTest::newRow("a device listed twice")
        << dev_.paths({"ttyUSB0", "ttyUSB0"}) << dev_.path("serial/none") << dev_.paths({"ttyUSB0"});
}

void PortCompleterTest::listsStableNamesFirst()
{
    QFETCH(QStringList, systemLocations);
    QFETCH(QString, byIdFolder);
    QFETCH(QStringList, names);
    QCOMPARE(portCompletions(systemLocations, byIdFolder), names);
}

void PortCompleterTest::offersOnlyPortsThatExist()
{
    // The real lists of this machine: whatever they hold must be there.
    for (const QString &name : availablePortNames())
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
}

void PortCompleterTest::leavesTheBoxAsItWas()
{
    QLineEdit edit(QStringLiteral("COM7"));
    edit.setMaxLength(80);
    // With no ports to offer, the text already in the box has to stay even though nothing in the
    // list matches it.
    attachPortCompleter(&edit, [] { return QStringList(); });
    QCOMPARE(edit.text(), QStringLiteral("COM7"));
    QCOMPARE(edit.maxLength(), 80);
    QVERIFY(!edit.isReadOnly());
    QVERIFY(!edit.validator());
    QVERIFY(edit.completer());
}

void PortCompleterTest::offersMatchingPortsWhileTyping()
{
    QLineEdit edit;
    // Hands over a function and not a finished list, so the ports can be asked for again later.
    attachPortCompleter(&edit, [this] {
        return portCompletions(dev_.paths({"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0"}), dev_.byId());
    });
    edit.show();
    edit.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    edit.setFocus();

    // Finds the ports although each name starts with the folder's path and is written ttyU: the
    // match may lie anywhere and ignores case. ttyACM0 and the links do not contain "ttyu".
    QTest::keyClicks(&edit, QStringLiteral("ttyu"));
    QCOMPARE(offered(edit.completer()), dev_.paths({"ttyUSB0", "ttyUSB2", "ttyUSB10"}));
    QTRY_VERIFY(edit.completer()->popup()->isVisible());

    edit.clear();
    // Only the by-id link carries the maker's name, so a meter can be found without knowing its
    // device number.
    QTest::keyClicks(&edit, QStringLiteral("noxel"));
    QCOMPARE(offered(edit.completer()), dev_.paths({"serial/by-id/usb-Noxel_Meter_N1234-if00-port0"}));
}

void PortCompleterTest::takesAnyTypedName()
{
    QLineEdit edit;
    attachPortCompleter(&edit, [this] { return portCompletions({}, dev_.byId()); });
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("/dev/rfcomm0"));
    // Return must not swap the typed name for a port from the list, which does not hold this one.
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(edit.text(), QStringLiteral("/dev/rfcomm0"));
}

void PortCompleterTest::noticesAPortPluggedInLater()
{
    // Captured by reference below, so appending to it plays the part of plugging in a device. It
    // is declared before the box and so outlives the completer's use of it.
    QStringList ports = dev_.paths({"ttyUSB0"});
    QLineEdit edit;
    QLineEdit other;
    attachPortCompleter(&edit, [&ports] { return ports; });
    edit.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("tty"));
    QCOMPARE(offered(edit.completer()), dev_.paths({"ttyUSB0"}));

    // Plugged in while the box has the focus: the next keystroke sees it.
    ports.append(dev_.path("ttyUSB2"));
    // The box now holds "ttyU", which matches both ports; the second can only appear if the list
    // was fetched again.
    QTest::keyClicks(&edit, QStringLiteral("U"));
    QCOMPARE(offered(edit.completer()), dev_.paths({"ttyUSB0", "ttyUSB2"}));

    // Plugged in elsewhere: entering the box again sees it.
    ports.append(dev_.path("ttyUSB10"));
    // Sent straight to the box, so the test does not depend on the window system moving the focus.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&edit, &focusIn);
    // No key is pressed this time, so the prefix is set by hand to filter the new list.
    edit.completer()->setCompletionPrefix(QStringLiteral("ttyU"));
    QCOMPARE(offered(edit.completer()), dev_.paths({"ttyUSB0", "ttyUSB2", "ttyUSB10"}));
}

void PortCompleterTest::asksForPortsOnlyForTheUser()
{
    // Counts the calls. On a real machine each one would search for devices, so neither attaching
    // the completer nor setting or reading the text may cause one, and entering the box must cause
    // exactly one.
    int asked = 0;
    QLineEdit edit;
    attachPortCompleter(&edit, [&asked] {
        ++asked;
        return QStringList();
    });
    // The reading cycle only reads the text, and start-up only sets it.
    edit.setText(QStringLiteral("/dev/ttyUSB0"));
    (void)edit.text();
    QCOMPARE(asked, 0);

    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&edit, &focusIn);
    QCOMPARE(asked, 1);
}

QTEST_MAIN(PortCompleterTest)
#include "tst_portcompleter.moc"
