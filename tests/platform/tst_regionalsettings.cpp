/*
 * Checks the decimal, thousands and time separators that readRegionalSettings reports, against
 * expectations written down by hand. One test compares them with the region the process started
 * in. The table-driven one rewrites the locale variables for each row and is skipped on Windows.
 * Elsewhere initTestCase must first compile small locales into a temporary folder, because rows
 * point LOCPATH there. The environment is state shared by the whole process, so the
 * starting-region test has to run before any row replaces it.
 */
#include "regionalsettings.h"

#include <QtTest>

#include <cstdlib>

namespace {

// The region a registration of the test sets for the whole process: on
// Windows the user's own (Wine takes it from the Unix locale it starts in).
struct ExpectedRegion
{
    // Compared as an exact, case-sensitive string with NOXEL_EXPECT_REGION.
    const char *region;
    const char *decimal;
    const char *thousands;
    const char *time;
};

constexpr ExpectedRegion kExpectedRegions[] = {
    {"de", ",", ".", ":"},
    {"en", ".", ",", ":"},
};

#ifndef Q_OS_WIN

// A locale of our own, compiled with localedef into the test's folder and
// found through LOCPATH, so formats that no generated locale has can be tried.
struct TestLocale
{
    const char *name;
    const char *charmap;
    const char *decimalPoint;
    // Empty means the locale has no separator, in which case the rows expect the default comma. A
    // <U....> name is resolved by localedef, not here.
    const char *thousandsSeparator;
    // The rows expect the text between the hour and the minute of this format: "%H.%M.%S" gives
    // ".".
    const char *timeFormat;
    // What %r in timeFormat stands for. When it is empty, %r yields no hour to look at and the
    // colon is expected.
    const char *amPmFormat;
};

// Each name is at once the source file's stem, the compiled folder and the LC_ALL value a row
// sets, so it must match the string passed to testLocale in separators_data.
const TestLocale kTestLocales[] = {
    {"dots", "ANSI_X3.4-1968", ",", "", "%H.%M.%S", "%I.%M.%S %p"},
    {"modifiers", "ANSI_X3.4-1968", ".", ",", "%OH.%OM", ""},
    {"twelve-hour", "ANSI_X3.4-1968", ".", ",", "%r", "%I.%M.%S %p"},
    {"twelve-hour-empty", "ANSI_X3.4-1968", ".", ",", "%r", ""},
    {"literal-first", "ANSI_X3.4-1968", ".", ",", "kl. %H.%M %z", ""},
    {"flags", "ANSI_X3.4-1968", ".", ",", "%-Hh%M", ""},
    {"short", "ANSI_X3.4-1968", ".", ",", "%R", ""},
    {"no-hour", "ANSI_X3.4-1968", ".", ",", "%S", ""},
    {"no-separator", "ANSI_X3.4-1968", ".", ",", "%H%M%S", ""},
    {"field-between", "ANSI_X3.4-1968", ".", ",", "%H %p %M", ""},
    {"multi-byte", "UTF-8", ",", "<U202F>", "%p %I<U6642>%M<U5206>%S<U79D2> %Z", ""},
};

// The strings go between the quotes unescaped, so a table entry must not contain a double quote.
QByteArray localeSource(const TestLocale &locale)
{
    return QByteArray("LC_NUMERIC\n") + "decimal_point \"" + locale.decimalPoint + "\"\n" + "thousands_sep \""
           + locale.thousandsSeparator + "\"\n" + "grouping 3\nEND LC_NUMERIC\n" + "LC_TIME\n" + "t_fmt \""
           + locale.timeFormat + "\"\n" + "t_fmt_ampm \"" + locale.amPmFormat + "\"\n" + "END LC_TIME\n";
}

bool compileLocale(const TestLocale &locale, const QTemporaryDir &folder)
{
    const QString source = folder.filePath(QStringLiteral("%1.src").arg(locale.name));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(localeSource(locale)) < 0)
        return false;
    // Closing flushes the buffered text to disk. Without it localedef, a separate process, could
    // read an empty or partial source.
    file.close();
    QProcess localedef;
    localedef.setStandardOutputFile(QProcess::nullDevice());
    localedef.setStandardErrorFile(QProcess::nullDevice());
    // With -c localedef writes its output even after warnings, which these two-category sources
    // cause. The output path contains a slash, so the result lands in that folder and not in the
    // system's locale archive.
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-c"), QStringLiteral("-i"), source, QStringLiteral("-f"),
                     QString::fromLatin1(locale.charmap), folder.filePath(locale.name)});
    // Status 1 only reports the categories left out on purpose.
    return localedef.waitForFinished(60000) && localedef.exitStatus() == QProcess::NormalExit
           && localedef.exitCode() <= 1;
}

#endif

// Cleared before each row. A variable that a row sets must be listed here, or its value would leak
// into the rows after it.
const char *const kLocaleVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LANG", "LOCPATH"};

using Environment = QList<QPair<QByteArray, QByteArray>>;

} // namespace

#ifndef Q_OS_WIN
// glibc's newlocale keeps the search list it builds from LOCPATH and never
// frees it; only the rows that use LOCPATH meet this, the program does not.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}
#endif

class RegionalSettingsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir localeFolder_;

    void setEnvironment(const Environment &environment)
    {
        // Clearing comes first because LC_ALL and the category variables outrank LANG: an
        // inherited LC_ALL would otherwise decide the result of a row that sets only LANG.
        for (const char *name : kLocaleVariables)
            qunsetenv(name);
        for (const auto &[name, value] : environment)
            qputenv(name, value);
    }

    // Also called on Windows, where the rows are still built although the test then skips them, so
    // it needs only the folder's path and no compiled locale.
    Environment testLocale(const char *name) const
    {
        return {{"LOCPATH", localeFolder_.path().toLocal8Bit()}, {"LC_ALL", name}};
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        QVERIFY(localeFolder_.isValid());
        for (const TestLocale &locale : kTestLocales)
            QVERIFY2(compileLocale(locale, localeFolder_), locale.name);
#endif
    }

    // First, while the process still has the environment it started with.
    void separatorsOfTheStartingRegion()
    {
        const char *region = std::getenv("NOXEL_EXPECT_REGION");
        if (region == nullptr)
            QSKIP("NOXEL_EXPECT_REGION names no region to expect (the Windows registrations set one)");
        const RegionalSettings settings = readRegionalSettings();
        for (const ExpectedRegion &expected : kExpectedRegions) {
            // With "de" the first entry matches and ",", "." and ":" are compared. The return
            // after the comparisons keeps a match from reaching the QFAIL below, which turns a
            // mistyped region into a failure instead of a silent pass.
            if (qstrcmp(region, expected.region) != 0)
                continue;
            QCOMPARE(QByteArray::fromStdString(settings.decimalSeparator), QByteArray(expected.decimal));
            QCOMPARE(QByteArray::fromStdString(settings.thousandsSeparator), QByteArray(expected.thousands));
            QCOMPARE(QByteArray::fromStdString(settings.timeSeparator), QByteArray(expected.time));
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no expectation for region %1").arg(QLatin1String(region))));
    }

    void cleanupTestCase()
    {
        // Leaves the locale variables unset; the values the process started with are not restored.
        setEnvironment({});
    }

    void separators_data()
    {
        // The alias is needed by QFETCH in separators: the comma inside the QPair type would split
        // the macro's arguments.
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QByteArray>("decimal");
        QTest::addColumn<QByteArray>("thousands");
        QTest::addColumn<QByteArray>("time");

        QTest::newRow("C: no thousands separator, default stands")
            << Environment{{"LC_ALL", "C"}} << QByteArray(".") << QByteArray(",") << QByteArray(":");
        QTest::newRow("nothing set") << Environment{} << QByteArray(".") << QByteArray(",")
                                     << QByteArray(":");
        // The German rows need de_DE.UTF-8 installed on the system. If it is missing, the defaults
        // come back and the comparison fails.
        QTest::newRow("German") << Environment{{"LC_ALL", "de_DE.UTF-8"}} << QByteArray(",")
                                << QByteArray(".") << QByteArray(":");
        QTest::newRow("German through LANG")
            << Environment{{"LANG", "de_DE.UTF-8"}} << QByteArray(",") << QByteArray(".") << QByteArray(":");
        // LC_NUMERIC=C turns the German "," and "." back into "." and the default ",". The colon
        // proves nothing about LC_TIME here, as German and the default agree on it.
        QTest::newRow("category variable before LANG")
            << Environment{{"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}} << QByteArray(".") << QByteArray(",")
            << QByteArray(":");
        QTest::newRow("LC_ALL before the category variable")
            << Environment{{"LC_ALL", "de_DE.UTF-8"}, {"LC_NUMERIC", "C"}} << QByteArray(",")
            << QByteArray(".") << QByteArray(":");
        QTest::newRow("a bad unrelated category hides nothing")
            << Environment{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "xx_NOWHERE"}} << QByteArray(",")
            << QByteArray(".") << QByteArray(":");
        QTest::newRow("unknown locale: defaults") << Environment{{"LC_ALL", "xx_NOWHERE.UTF-8"}}
                                                  << QByteArray(".") << QByteArray(",") << QByteArray(":");

        // Decimal and thousands are both a comma here: the first comes from the locale, the second
        // is the default for its empty separator.
        QTest::newRow("dotted time, no thousands")
            << testLocale("dots") << QByteArray(",") << QByteArray(",") << QByteArray(".");
        QTest::newRow("alternative digits modifier")
            << testLocale("modifiers") << QByteArray(".") << QByteArray(",") << QByteArray(".");
        QTest::newRow("12-hour shorthand")
            << testLocale("twelve-hour") << QByteArray(".") << QByteArray(",") << QByteArray(".");
        QTest::newRow("12-hour shorthand, no 12-hour format")
            << testLocale("twelve-hour-empty") << QByteArray(".") << QByteArray(",") << QByteArray(":");
        // "kl. %H.%M %z" must give ".", not the "kl. " that stands before the hour.
        QTest::newRow("literal text before the hour")
            << testLocale("literal-first") << QByteArray(".") << QByteArray(",") << QByteArray(".");
        QTest::newRow("conversion flags")
            << testLocale("flags") << QByteArray(".") << QByteArray(",") << QByteArray("h");
        QTest::newRow("hour-minute shorthand")
            << testLocale("short") << QByteArray(".") << QByteArray(",") << QByteArray(":");
        QTest::newRow("no hour: default")
            << testLocale("no-hour") << QByteArray(".") << QByteArray(",") << QByteArray(":");
        QTest::newRow("nothing between: default")
            << testLocale("no-separator") << QByteArray(".") << QByteArray(",") << QByteArray(":");
        // "%H %p %M" has a field between hour and minute, so neither space counts as the
        // separator.
        QTest::newRow("another field between: default")
            << testLocale("field-between") << QByteArray(".") << QByteArray(",") << QByteArray(":");
        QTest::newRow("multi-byte separators") << testLocale("multi-byte") << QByteArray(",")
                                               << QByteArray("\xe2\x80\xaf") << QByteArray("\xe6\x99\x82");
    }

    void separators()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows reads the region from the user's settings, not from the environment: "
              "separatorsOfTheStartingRegion covers it");
#endif
        QFETCH(Environment, environment);
        QFETCH(QByteArray, decimal);
        QFETCH(QByteArray, thousands);
        QFETCH(QByteArray, time);
        // Must precede the read, which is expected to see this row's variables and not those of
        // the row before.
        setEnvironment(environment);
        const RegionalSettings settings = readRegionalSettings();
        QCOMPARE(QByteArray::fromStdString(settings.decimalSeparator), decimal);
        QCOMPARE(QByteArray::fromStdString(settings.thousandsSeparator), thousands);
        QCOMPARE(QByteArray::fromStdString(settings.timeSeparator), time);
    }
};

QTEST_GUILESS_MAIN(RegionalSettingsTest)
#include "tst_regionalsettings.moc"
