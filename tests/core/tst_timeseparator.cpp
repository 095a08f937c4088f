/*
 * Checks which text is found between the hour and the minute of a strftime-style time format. Each
 * row gives a time format, the locale's 12-hour format that %r stands for, and the separator
 * expected; the one test slot hands both formats to timeSeparatorOf() and compares. An empty
 * result means there is no separator: the hour or the minute is missing, the two touch, or another
 * field lies between them.
 */
#include "timeseparator.h"

#include <QtTest>

class TimeSeparatorTest : public QObject
{
    Q_OBJECT

private slots:
    void separatorOfFormat_data();
    void separatorOfFormat();
};

void TimeSeparatorTest::separatorOfFormat_data()
{
    QTest::addColumn<QByteArray>("timeFormat");
    QTest::addColumn<QByteArray>("amPmFormat");
    QTest::addColumn<QByteArray>("separator");

    QTest::newRow("colons") << QByteArray("%H:%M:%S") << QByteArray() << QByteArray(":");
    QTest::newRow("dots") << QByteArray("%H.%M.%S") << QByteArray() << QByteArray(".");
    QTest::newRow("full time") << QByteArray("%T") << QByteArray() << QByteArray(":");
    QTest::newRow("short time") << QByteArray("%R") << QByteArray() << QByteArray(":");
    QTest::newRow("12-hour from the locale")
        << QByteArray("%r") << QByteArray("%I.%M.%S %p") << QByteArray(".");
    QTest::newRow("12-hour, locale gives none") << QByteArray("%r") << QByteArray() << QByteArray(":");
    // Replacing %r by a format that holds %r again would never end; the colon is expected instead.
    QTest::newRow("12-hour refers to itself") << QByteArray("%r") << QByteArray("%r") << QByteArray(":");
    QTest::newRow("alternative digits") << QByteArray("%OH.%OM") << QByteArray() << QByteArray(".");
    QTest::newRow("alternative era") << QByteArray("%EH-%EM") << QByteArray() << QByteArray("-");
    // The flag `-` and the width `02` belong to their fields, so only the plain h is left between
    // hour and minute.
    QTest::newRow("flags and width") << QByteArray("%-Hh%02M") << QByteArray() << QByteArray("h");
    // Text before the hour and fields after the minute play no part.
    QTest::newRow("literal before the hour") << QByteArray("kl. %H.%M %z") << QByteArray() << QByteArray(".");
    QTest::newRow("12-hour letters k and l") << QByteArray("%l'%M") << QByteArray() << QByteArray("'");
    QTest::newRow("percent sign as separator") << QByteArray("%H%%%M") << QByteArray() << QByteArray("%");
    QTest::newRow("several characters") << QByteArray("%H h %M") << QByteArray() << QByteArray(" h ");
    // The whole three-byte UTF-8 character is expected, not just its first byte.
    QTest::newRow("multi-byte") << QByteArray("%p %I\xe6\x99\x82%M\xe5\x88\x86%S\xe7\xa7\x92") << QByteArray()
                                << QByteArray("\xe6\x99\x82");
    QTest::newRow("no separator") << QByteArray("%H%M%S") << QByteArray() << QByteArray();
    QTest::newRow("no hour") << QByteArray("%S") << QByteArray() << QByteArray();
    QTest::newRow("hour without minute") << QByteArray("%H:%S") << QByteArray() << QByteArray();
    QTest::newRow("field between") << QByteArray("%H %p %M") << QByteArray() << QByteArray();
    // The format ends inside a field: the lone percent must neither count as a minute nor be read
    // past.
    QTest::newRow("cut after the percent") << QByteArray("%H:%") << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TimeSeparatorTest::separatorOfFormat()
{
    QFETCH(QByteArray, timeFormat);
    QFETCH(QByteArray, amPmFormat);
    QFETCH(QByteArray, separator);
    const std::string found = timeSeparatorOf(timeFormat.toStdString(), amPmFormat.toStdString());
    QCOMPARE(QByteArray::fromStdString(found), separator);
}

QTEST_APPLESS_MAIN(TimeSeparatorTest)
#include "tst_timeseparator.moc"
