// The reading log's lines both ways: what the monitor writes under a set of
// regional settings, and what is read back from it.

#include "readinglogformat.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(RegionalSettings)

class ReadingLogFormatTest : public QObject
{
    Q_OBJECT

private slots:
    // mpsas and csf go in, mpsasRead and csfRead come back: the log keeps two decimals, so 0.0625
    // is written as 0.06 and read as 0.06.
    void roundTrip_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<double>("mpsas");
        QTest::addColumn<double>("csf");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("mpsasRead");
        QTest::addColumn<double>("csfRead");
        const RegionalSettings point{".", ",", ":"};
        const RegionalSettings comma{",", ".", ":"};

        QTest::newRow("decimal point")
            << point << 17.53 << 0.0625 << QByteArray("2024-03-05 21:07:09,17.53,0.06") << 17.53 << 0.06;
        // The comma parts the fields and the decimals alike, so this line has five pieces against
        // three with a point. parseLogLine is given no settings and has to tell the style from the
        // line.
        QTest::newRow("decimal comma: five pieces")
            << comma << 17.53 << 0.0625 << QByteArray("2024-03-05 21:07:09,17,53,0,06") << 17.53 << 0.06;
        // The time separator may be several characters and contain blanks; 0.125 is a tie and is
        // written 0,13.
        QTest::newRow("odd time separator")
            << RegionalSettings{",", ".", " h "} << 20.0 << 0.125
            << QByteArray("2024-03-05 21 h 07 h 09,20,00,0,13") << 20.0 << 0.13;
        QTest::newRow("negative reading")
            << point << -1.0 << 0.0 << QByteArray("2024-03-05 21:07:09,-1.00,0.00") << -1.0 << 0.0;
        // The minus stands on a whole part of zero. Taken as a number, that piece is 0 and the
        // sign is gone, so it must come from the text to give -0.5.
        QTest::newRow("negative reading, decimal comma")
            << comma << -0.5 << 10.55 << QByteArray("2024-03-05 21:07:09,-0,50,10,55") << -0.5 << 10.55;
        QTest::newRow("-0.00 is written without its sign")
            << point << -0.004 << -0.0 << QByteArray("2024-03-05 21:07:09,0.00,0.00") << 0.0 << 0.0;
    }

    void roundTrip()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(double, mpsas);
        QFETCH(double, csf);
        QFETCH(QByteArray, line);
        QFETCH(double, mpsasRead);
        QFETCH(double, csfRead);
        const LocalDateTime moment{2024, 3, 5, 21, 7, 9};

        const std::string written = composeLogLine(moment, mpsas, csf, regional);
        QCOMPARE(QByteArray::fromStdString(written), line);
        // Read back as the file is split into lines: at the LF, the CR kept.
        const auto read = parseLogLine(written + "\r");
        QVERIFY(read);
        // Formatted with default settings, so each row must give the same colons whatever
        // separator its line was written with.
        QCOMPARE(formatTimestamp(kLogLinePattern, read->moment, RegionalSettings{}), "2024-03-05 21:07:09");
        QCOMPARE(read->mpsas, mpsasRead);
        QCOMPARE(read->csf, csfRead);
        // QCOMPARE holds -0.0 equal to 0.0, so the sign bit is checked apart: it may be set only
        // where a negative value is expected.
        QVERIFY(!std::signbit(read->mpsas) || mpsasRead < 0);
    }

    // "-0.00", as a hand edit or another writer may leave it, reads as zero
    // in either decimal style.
    void readsMinusZero_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("decimal point") << QByteArray("2024-03-05 21:07:09,-0.00,0.00");
        QTest::newRow("decimal comma") << QByteArray("2024-03-05 21:07:09,-0,00,0,00");
    }

    void readsMinusZero()
    {
        QFETCH(QByteArray, line);
        const auto read = parseLogLine(line.toStdString());
        QVERIFY(read);
        QCOMPARE(read->mpsas, 0.0);
        QCOMPARE(read->csf, 0.0);
    }

    void headerIsWrittenAndKnown()
    {
        QCOMPARE(QByteArray(kReadingLogHeader.data(), static_cast<qsizetype>(kReadingLogHeader.size())),
                 "Date Time, mpsas, CSF");
        QCOMPARE(kLogLineEnd, "\r\n");
        QVERIFY(isReadingLogHeader(std::string(kReadingLogHeader) + "\r"));
        // The header must yield no reading, so a reader that meets it cannot take it for data.
        QVERIFY(!parseLogLine(kReadingLogHeader));
    }
};

QTEST_APPLESS_MAIN(ReadingLogFormatTest)
#include "tst_readinglogformat.moc"
