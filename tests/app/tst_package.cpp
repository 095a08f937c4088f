// The Debian package, built by CPack from this build tree: its files, its
// control fields and dependencies, its desktop entry and manual pages, and
// the desktop launcher run from the unpacked package.

#include "metersimulator.h"
#include "noxelversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

struct Run
{
    // Stays -1 when run() gives up on a program that hung, crashed or never started, so a check
    // for 0 fails in each of these cases.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end; a generous bound only catches a hang.
Run run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty()) {
        // QProcess buffers this and feeds it to the program while waitForFinished() runs, so there
        // is no need to wait for the start first.
        process.write(input);
    }
    // Closes the program's standard input once the buffered input is through; groff, which reads
    // its page from there, would otherwise wait for more.
    process.closeWriteChannel();
    // 280 seconds stays below the 300 that Qt Test allows a test function by default, so a single
    // hang ends in a failed check and not in an aborted test program.
    if (!process.waitForFinished(280000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit code means nothing after a crash, so the caller gets the empty result with -1.
    if (process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A file that cannot be opened reads as empty, which holdsAStartedLog() takes as no header yet and
// elfMachineOf() as no program.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders as needed and replaces an existing file. A failure to open or write
// ends the whole test program, as the test would go on with a wrong setup.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The package names of a Depends or Recommends field, without versions and
// with each alternative counted.
QStringList packageNamesOf(const QString &field)
{
    QStringList names;
    static const QRegularExpression separators(QStringLiteral("[,|]"));
    for (QString item : field.split(separators, Qt::SkipEmptyParts)) {
        item = item.trimmed();
        // "libfoo:any (>= 1.2)" is cut at the space to "libfoo:any", then at the colon to
        // "libfoo". Without a space indexOf() gives -1, and left(-1) keeps the whole name.
        names.append(item.left(item.indexOf(QLatin1Char(' '))).section(QLatin1Char(':'), 0, 0));
    }
    return names;
}

// Gives bare file names, without the folder. A folder that does not exist yet gives an empty list,
// so the launcher tests can poll it from the start.
QStringList csvFilesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.csv")}, QDir::Files);
}

// Whether the folder holds a reading log that has its header.
bool holdsAStartedLog(const QString &folder)
{
    const QStringList logs = csvFilesIn(folder);
    // The size check comes first because first() needs an entry. The header counts only with its
    // line end, so a half-written one is not taken for a started log.
    return logs.size() == 1
           && contentsOf(folder + QLatin1Char('/') + logs.first()).startsWith("Date Time, mpsas, CSF\r\n");
}

// The Debian name of the architecture this test is built for, which a cross
// build's package is for too (not the machine the test runs on).
QString debianArchitecture()
{
    // Qt's names on the left, Debian's on the right. arm64 is the same in both, but without its
    // entry the answer would come from dpkg below.
    static const QHash<QString, QString> debianNames = {{QStringLiteral("x86_64"), QStringLiteral("amd64")},
                                                        {QStringLiteral("arm64"), QStringLiteral("arm64")}};
    const QString cpu = QSysInfo::buildCpuArchitecture();
    if (debianNames.contains(cpu))
        return debianNames.value(cpu);
    // dpkg answers for the system it runs on, so this fallback holds for a native build; a cross
    // build relies on the table above.
    return QString::fromUtf8(
        run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed());
}

// The machine field of an ELF file's header (empty for anything else).
QByteArray elfMachineOf(const QString &path)
{
    // An ELF header has its machine field in bytes 18 and 19, so the first 20 are enough. The two
    // bytes are returned raw, in the file's own byte order, as they are only compared for
    // equality.
    const QByteArray header = contentsOf(path).left(20);
    return header.size() == 20 && header.startsWith("\177ELF") ? header.mid(18, 2) : QByteArray();
}

} // namespace

// initTestCase() builds and unpacks the package once, and the tests share the result: the listing
// in files_, the tree below unpacked() and the control fields read by field(). Each function
// ending in _data supplies the rows for the test of the same name. The launcher tests put what
// they write into a home folder of their own for each row, outside the unpacked tree.
class PackageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsTheProgramsAndTheirFiles_data();
    void holdsTheProgramsAndTheirFiles();
    void installsNothingElsewhere();
    void holdsProgramsForItsArchitecture();
    void describesItself_data();
    void describesItself();
    void hasAMaintainerAndADescription();
    void dependsOnTheRuntimePackages_data();
    void dependsOnTheRuntimePackages();
    void needsNoBuildPackages();
    void rendersTheIcon_data();
    void rendersTheIcon();
    void hasAValidDesktopEntry();
    void listsTheIndiDriverUnderWeather();
    void hasManPagesWithoutFaults_data();
    void hasManPagesWithoutFaults();
    void launcherStartsInTheObserversFolder_data();
    void launcherStartsInTheObserversFolder();
    void launcherFindsTheMeter_data();
    void launcherFindsTheMeter();

private:
    QString field(const char *name) const;
    // Takes a path without a leading slash; an empty one gives the root of the unpacked tree.
    QString unpacked(const QString &path) const { return work_.filePath(QStringLiteral("root/") + path); }

    // Holds the built package in out, the unpacked tree in root and the home folders of the
    // launcher tests, and is deleted together with the test object.
    QTemporaryDir work_;
    // Counted up before each use by both launcher tests, so the first home is home1 and no row
    // finds the logs or sounds of an earlier one.
    int homes_ = 0;
    QString package_;
    // Path in the package -> its mode, as dpkg-deb lists them.
    QHash<QString, QString> files_;
};

// Qt Test runs this before the tests and runs none of them if a check here fails, so they may rely
// on package_, files_ and the unpacked tree.
void PackageTest::initTestCase()
{
    QVERIFY(work_.isValid());
    // The package goes into the temporary folder, where the search below can find no package but
    // the one just built.
    const Run cpack =
        run(QStringLiteral(NOXEL_CPACK_COMMAND),
            {QStringLiteral("--config"), QStringLiteral(NOXEL_CPACK_CONFIG), QStringLiteral("-G"),
             QStringLiteral("DEB"), QStringLiteral("-B"), work_.filePath(QStringLiteral("out"))});
    QVERIFY2(cpack.exitCode == 0, cpack.out + cpack.err);

    const QStringList packages =
        QDir(work_.filePath(QStringLiteral("out"))).entryList({QStringLiteral("noxel-zenitor_*.deb")});
    // Exactly one, as first() below needs an entry and a second package would leave it open which
    // one is tested.
    QCOMPARE(packages.size(), 1);
    package_ = work_.filePath(QStringLiteral("out/") + packages.first());

    const Run listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), package_});
    QCOMPARE(listing.exitCode, 0);
    for (const QByteArray &line : listing.out.split('\n')) {
        // A line holds mode, owner, size, date, time and path, so the path is column 5.
        // simplified() shrinks the padding to single spaces; without it split() would yield empty
        // columns and shift the path. The empty piece after the last line break has too few
        // columns and is skipped.
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() >= 6)
            files_.insert(QString::fromUtf8(columns[5]), QString::fromUtf8(columns[0]));
    }
    // Extracts the files alone: nothing is installed and no maintainer script runs, so the test
    // needs no root rights.
    const Run unpack = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package_, unpacked(QString())});
    QCOMPARE(unpack.exitCode, 0);
}

void PackageTest::holdsTheProgramsAndTheirFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    // The paths start with "./" because they are looked up in files_, which keeps them as dpkg-deb
    // prints them.
    for (const char *program : {"noxel-zenitor", "noxel-zenitor-desktop", "noxel-zenitor-plot",
                                "noxel-meter-sim", "noxel-zenitor-indi", "noxel-zenitor-logger"})
        QTest::newRow(program) << QStringLiteral("./usr/bin/%1").arg(QLatin1String(program)) << true;
    for (const char *file :
         {"noxel-zenitor/cloudalarm.wav", "noxel-zenitor/clearalarm.wav",
          "applications/noxel-zenitor.desktop", "icons/hicolor/scalable/apps/noxel-zenitor.svg",
          "icons/hicolor/48x48/apps/noxel-zenitor.png", "man/man1/noxel-zenitor.1.gz",
          "man/man1/noxel-zenitor-plot.1.gz", "man/man1/noxel-meter-sim.1.gz",
          "man/man1/noxel-zenitor-indi.1.gz", "man/man1/noxel-zenitor-logger.1.gz",
          "indi/noxel-zenitor-indi.xml", "doc/noxel-zenitor/README.md"})
        QTest::newRow(file) << QStringLiteral("./usr/share/%1").arg(QLatin1String(file)) << false;
}

void PackageTest::holdsTheProgramsAndTheirFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    QVERIFY2(files_.contains(path), qPrintable(path));
    // The leading "-" belongs to the check: a folder or a symbolic link under the expected name
    // fails as well as wrong permissions.
    QCOMPARE(files_.value(path), executable ? QStringLiteral("-rwxr-xr-x") : QStringLiteral("-rw-r--r--"));
}

void PackageTest::installsNothingElsewhere()
{
    // Lets through "./", "./usr/" and whatever lies under "./usr/bin/" or "./usr/share/"; "./etc/"
    // or "./usr/lib/" does not match. The parent folders must be allowed since the listing names
    // them too.
    static const QRegularExpression allowed(QStringLiteral("^\\./(usr/((bin|share)/.*)?)?$"));
    for (auto file = files_.cbegin(); file != files_.cend(); ++file) {
        QVERIFY2(allowed.match(file.key()).hasMatch(), qPrintable(file.key()));
        QVERIFY2(!file.key().contains(QLatin1String("/tst_")), qPrintable(file.key()));
        if (file.value().startsWith(QLatin1Char('d')))
            QCOMPARE(file.value(), QStringLiteral("drwxr-xr-x"));
    }
}

void PackageTest::holdsProgramsForItsArchitecture()
{
    // Every program is for the machine this test was built for.
    const QByteArray ownMachine = elfMachineOf(QCoreApplication::applicationFilePath());
    // With an empty field of its own the test would have nothing to compare the programs with.
    QVERIFY(!ownMachine.isEmpty());
    int programs = 0;
    QDirIterator files(unpacked(QString()), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QByteArray machine = elfMachineOf(path);
        // Scripts, pictures, sounds and manual pages have no ELF header and are passed over.
        if (machine.isEmpty())
            continue;
        ++programs;
        QVERIFY2(machine == ownMachine, qPrintable(path));
    }
    // Without a lower bound the loop would also pass on a package in which it found no program.
    QVERIFY(programs >= 3); // the monitor, the plot command, the simulated meter
}

void PackageTest::describesItself_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("Package") << "Package"
                             << "noxel-zenitor";
    QTest::newRow("Section") << "Section"
                             << "science";
    QTest::newRow("Priority") << "Priority"
                              << "optional";
    QTest::newRow("Architecture") << "Architecture" << debianArchitecture();
    // Written out in full, with the Debian revision after the hyphen, and not taken from
    // NOXEL_VERSION: a new version has to be entered here as well.
    QTest::newRow("Version") << "Version"
                             << "1.0.0-1";
}

void PackageTest::describesItself()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QCOMPARE(field(qPrintable(name)), value);
}

void PackageTest::hasAMaintainerAndADescription()
{
    // Debian writes a maintainer as a name followed by the mail address in angle brackets, so the
    // bracket shows that an address is given.
    QVERIFY(field("Maintainer").contains(QLatin1Char('<')));
    const QString description = field("Description");
    // The line break pins the summary to exactly this text. As field() trims the end, it also
    // shows that a longer description follows.
    QVERIFY2(description.startsWith(QLatin1String("monitor for the Noxel sky-brightness meter\n")),
             qPrintable(description));
    // The longer description must not repeat the summary.
    QCOMPARE(description.count(QLatin1String("monitor for the Noxel sky-brightness meter")), 1);
}

void PackageTest::dependsOnTheRuntimePackages_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("package");

    for (const char *library :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6charts6",
          "libqt6serialport6", "libqt6svg6", "libcanberra0", "libindidriver1", "libmosquitto1"})
        QTest::newRow(library) << "Depends" << library;
    QTest::newRow("sound-theme-freedesktop") << "Recommends"
                                             << "sound-theme-freedesktop";
    QTest::newRow("xdg-user-dirs") << "Recommends"
                                   << "xdg-user-dirs";
}

void PackageTest::dependsOnTheRuntimePackages()
{
    QFETCH(QString, fieldName);
    QFETCH(QString, package);
    const QString value = field(qPrintable(fieldName));
    // Compares whole names, so a longer package name that merely begins with the expected one does
    // not count.
    QVERIFY2(packageNamesOf(value).contains(package), qPrintable(value));
}

void PackageTest::needsNoBuildPackages()
{
    // The ending can be tested only because packageNamesOf() has removed the version: "libfoo-dev
    // (>= 1.2)" itself ends in a bracket.
    for (const QString &name : packageNamesOf(field("Depends")))
        QVERIFY2(!name.endsWith(QLatin1String("-dev")), qPrintable(name));
}

void PackageTest::rendersTheIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {48, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void PackageTest::rendersTheIcon()
{
    QFETCH(int, size);
    // arg() replaces both places of %1, so 48 gives the folder 48x48.
    const QString icon =
        unpacked(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/noxel-zenitor.png").arg(size));
    // Format and size come from the file itself, not from its name or folder. A missing icon has
    // an empty format and fails the first comparison.
    QImageReader reader(icon);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(size, size));
}

void PackageTest::hasAValidDesktopEntry()
{
    const QString entry = unpacked(QStringLiteral("usr/share/applications/noxel-zenitor.desktop"));
    const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.exitCode == 0, validate.out + validate.err);

    const QString text = QString::fromUtf8(contentsOf(entry));
    // MultilineOption lets ^ match at the start of any line, and \S+ stops at the first space, so
    // "Exec=name %f" gives "name".
    const QString exec =
        QRegularExpression(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption)
            .match(text)
            .captured(1);
    QVERIFY(QFileInfo(unpacked(QStringLiteral("usr/bin/") + exec)).isExecutable());
    // The line breaks on both sides demand the bare icon name, without a path or file ending,
    // which desktops look up in the icon theme.
    QVERIFY(text.contains(QLatin1String("\nIcon=noxel-zenitor\n")));
}

// KStars and Ekos list a driver from its description: under Weather, named
// as the device, with a program the package holds.
void PackageTest::listsTheIndiDriverUnderWeather()
{
    QFile description(unpacked(QStringLiteral("usr/share/indi/noxel-zenitor-indi.xml")));
    QVERIFY(description.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&description);
    QString group;
    QString driverName;
    QString exec;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("devGroup"))
            group = xml.attributes().value(QLatin1String("group")).toString();
        // The name is read first because readElementText() moves the reader on to the closing tag,
        // where the attributes are gone.
        if (xml.name() == QLatin1String("driver")) {
            driverName = xml.attributes().value(QLatin1String("name")).toString();
            exec = xml.readElementText();
        }
    }
    // atEnd() is also true after a parse error, so only this check tells a complete reading from
    // one that broke off.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(group, QStringLiteral("Weather"));
    QCOMPARE(driverName, QStringLiteral("Noxel Zenitor"));
    QCOMPARE(exec, QStringLiteral("noxel-zenitor-indi"));
    QVERIFY(QFileInfo(unpacked(QStringLiteral("usr/bin/") + exec)).isExecutable());
}

void PackageTest::hasManPagesWithoutFaults_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("noxel-zenitor") << "noxel-zenitor.1.gz";
    QTest::newRow("noxel-zenitor-plot") << "noxel-zenitor-plot.1.gz";
    QTest::newRow("noxel-meter-sim") << "noxel-meter-sim.1.gz";
    QTest::newRow("noxel-zenitor-indi") << "noxel-zenitor-indi.1.gz";
    QTest::newRow("noxel-zenitor-logger") << "noxel-zenitor-logger.1.gz";
}

void PackageTest::hasManPagesWithoutFaults()
{
    QFETCH(QString, page);
    const Run source = run(QStringLiteral("gzip"),
                           {QStringLiteral("-dc"), unpacked(QStringLiteral("usr/share/man/man1/") + page)});
    QCOMPARE(source.exitCode, 0);
    // The title line has to come first, as the next check takes the text up to the first line
    // break for it.
    QVERIFY(source.out.startsWith(".TH "));
    QVERIFY(source.out.left(source.out.indexOf('\n')).contains("\"Noxel Zenitor " NOXEL_VERSION "\""));
    // -ww turns on all of groff's warnings and -z drops the formatted page, leaving only
    // complaints, on the error output.
    const Run groff = run(QStringLiteral("groff"),
                          {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z")}, source.out);
    QCOMPARE(groff.exitCode, 0);
    // groff can warn and still exit with 0, so its error output has to be empty too.
    QVERIFY2(groff.err.isEmpty(), groff.err);
}

void PackageTest::launcherStartsInTheObserversFolder_data()
{
    QTest::addColumn<QByteArray>("userDirs");
    QTest::addColumn<QString>("logFolder");
    QTest::addColumn<bool>("ownCloudSound");

    // $HOME goes into the file as it stands; it is resolved when the launcher looks for the
    // folder, against the HOME this test sets.
    QTest::newRow("a documents folder set up")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n") << "My Documents/Noxel Zenitor" << false;
    QTest::newRow("no documents folder set up") << QByteArray() << "Documents/Noxel Zenitor" << false;
    QTest::newRow("the observer's sound is kept")
        << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n") << "My Documents/Noxel Zenitor" << true;
}

void PackageTest::launcherStartsInTheObserversFolder()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, logFolder);
    QFETCH(bool, ownCloudSound);

    // A plain name: xdg-user-dir itself trips over quotes in the home path.
    const QString home = work_.filePath(QStringLiteral("home%1").arg(++homes_));
    QVERIFY(QDir().mkpath(home));
    // An empty value writes no file at all, which is the case of an observer who has no documents
    // folder set up.
    if (!userDirs.isEmpty())
        writeFile(home + QStringLiteral("/.config/user-dirs.dirs"), userDirs);
    const QString folder = home + QLatin1Char('/') + logFolder;
    // Need not be a playable sound, as the test only compares the bytes. They differ from the
    // installed file, so an overwritten sound would show.
    const QByteArray mySound = "RIFF my own owl";
    if (ownCloudSound)
        writeFile(folder + QStringLiteral("/cloudalarm.wav"), mySound);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // If the person running the tests has this variable set, it would take precedence over the
    // .config folder in the test's home.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    // Deliberately not the log folder: a launcher that failed to change folders would leave its
    // log here, which the check for .csv files in work_ below would catch.
    monitor.setWorkingDirectory(work_.path());
    // With a port given, the outcome does not depend on the serial devices of the machine that
    // runs the test.
    monitor.start(unpacked(QStringLiteral("usr/bin/noxel-zenitor-desktop")),
                  {QStringLiteral("-c=/dev/null-meter")});
    QVERIFY(monitor.waitForStarted());

    // The monitor writes its log's header at start and runs until it is
    // stopped; the bound only catches a start that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(holdsAStartedLog(folder) || monitor.state() == QProcess::NotRunning, 60000);
    // Has to be read before kill(), after which the monitor is stopped in any case. False means
    // that it ended by itself.
    const bool stillRunning = monitor.state() == QProcess::Running;
    monitor.kill();
    monitor.waitForFinished();
    // Checked first, since an early end explains the failures that would follow; the monitor's own
    // error output becomes the message.
    QVERIFY2(stillRunning, monitor.readAllStandardError());
    QVERIFY2(holdsAStartedLog(folder), qPrintable(csvFilesIn(folder).join(QLatin1Char(' '))));
    QVERIFY(csvFilesIn(work_.path()).isEmpty());

    const QString installed = unpacked(QStringLiteral("usr/share/noxel-zenitor/"));
    // The observer's file must come through unchanged; without one, the folder must have received
    // a copy of the installed sound.
    QCOMPARE(contentsOf(folder + QStringLiteral("/cloudalarm.wav")),
             ownCloudSound ? mySound : contentsOf(installed + QStringLiteral("cloudalarm.wav")));
    // Holds in the row with an own cloud sound as well: one file already there must not keep the
    // other from being copied.
    QCOMPARE(contentsOf(folder + QStringLiteral("/clearalarm.wav")),
             contentsOf(installed + QStringLiteral("clearalarm.wav")));
}

void PackageTest::launcherFindsTheMeter_data()
{
    QTest::addColumn<QStringList>("devices"); // under the by-id folder; "meter" is the simulated one
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("reads");

    const QString meter = QStringLiteral("meter");
    // BYID is replaced with the row's own folder before the comparison, as that path is only known
    // when the test runs.
    QTest::newRow("one meter") << QStringList{meter} << QStringList{}
                               << "reading the meter at BYID/usb-Noxel_Meter-if00-port0" << true;
    QTest::newRow("none") << QStringList{} << QStringList{}
                          << "no meter under BYID; starting on the default port" << false;
    QTest::newRow("two") << QStringList{meter, QStringLiteral("usb-Other_Adapter-if00-port0")}
                         << QStringList{}
                         << "2 serial devices under BYID; give the meter's with -c=" << false;
    // The meter is there, yet the given port wins: the launcher stays silent and no reading
    // arrives. The option is in capitals here, while the other launcher test uses -c.
    QTest::newRow("a port given") << QStringList{meter} << QStringList{QStringLiteral("-C=/dev/null-meter")}
                                  << QString() << false;
}

// With no port given, the launcher starts the monitor on the one serial
// device udev lists, and says what it chose.
void PackageTest::launcherFindsTheMeter()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QFETCH(bool, reads);

    const QString home = work_.filePath(QStringLiteral("home%1").arg(++homes_));
    const QString byId = home + QStringLiteral("/by-id");
    QVERIFY(QDir().mkpath(byId));
    // Declared outside the loop and before the monitor, so the simulated meter keeps running until
    // the monitor has been stopped and destroyed.
    std::unique_ptr<MeterSimulator> sim;
    for (const QString &device : devices) {
        if (device == QStringLiteral("meter")) {
            sim = std::make_unique<MeterSimulator>(
                (byId + QStringLiteral("/usb-Noxel_Meter-if00-port0")).toStdString());
            QVERIFY(sim->start());
        } else {
            // An empty plain file is enough for the second device, as the launcher is expected to
            // count it and not to read from it.
            writeFile(byId + QLatin1Char('/') + device, {});
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // Points the launcher to the row's own folder, so that real serial devices of the machine play
    // no part.
    environment.insert(QStringLiteral("NOXEL_SERIAL_BY_ID"), byId);
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess monitor;
    monitor.setProcessEnvironment(environment);
    monitor.start(unpacked(QStringLiteral("usr/bin/noxel-zenitor-desktop")), arguments);
    QVERIFY(monitor.waitForStarted());

    // No user-dirs.dirs is written for this home, so the log goes to the default Documents folder.
    const QString folder = home + QStringLiteral("/Documents/Noxel Zenitor");
    const auto readingLogged = [&folder] {
        const QStringList logs = csvFilesIn(folder);
        // The header ends with the first line break, so a second one means at least one complete
        // line with a reading.
        return logs.size() == 1 && contentsOf(folder + QLatin1Char('/') + logs.first()).count('\n') >= 2;
    };
    // Bounds that only catch a start that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(holdsAStartedLog(folder) || monitor.state() == QProcess::NotRunning, 60000);
    // Only a row that expects a reading can wait for it; for the others the comparison at the end
    // settles the matter.
    if (reads)
        QTRY_VERIFY_WITH_TIMEOUT(readingLogged() || monitor.state() == QProcess::NotRunning, 60000);
    const bool stillRunning = monitor.state() == QProcess::Running;
    monitor.kill();
    monitor.waitForFinished();
    const QString err = QString::fromLocal8Bit(monitor.readAllStandardError());
    QVERIFY2(stillRunning, qPrintable(err));
    // replace() changes a string in place, so it works on a copy. The result is a whole line, from
    // the launcher's name to the line break, so text added behind the message fails.
    const QString expected =
        said.isEmpty()
            ? QString()
            : "noxel-zenitor-desktop: " + QString(said).replace(QStringLiteral("BYID"), byId) + '\n';
    // With nothing expected, no line under the launcher's name may appear at all; other error
    // output is allowed.
    QVERIFY2(said.isEmpty() ? !err.contains(QStringLiteral("noxel-zenitor-desktop:"))
                            : err.contains(expected),
             qPrintable(err));
    // Works both ways: a reading must be there when the meter was found and must be missing when
    // it was not chosen.
    QCOMPARE(readingLogged(), reads);
}

// Asked for a single field, dpkg-deb prints the value without the field's name, and nothing if the
// field is missing. trimmed() removes the last line break but keeps the inner ones, which the
// check of the description needs.
QString PackageTest::field(const char *name) const
{
    const Run control =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package_, QString::fromLatin1(name)});
    return QString::fromUtf8(control.out).trimmed();
}

// A core application is enough, and applicationFilePath() needs one. The monitor runs as a process
// of its own with the offscreen platform, so no display is required.
QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
