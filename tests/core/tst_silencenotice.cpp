#include "silencenotice.h"

#include <QtTest>

using Notice = std::optional<std::string>;
using Moment = std::optional<LocalDateTime>;

Q_DECLARE_METATYPE(Notice)
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(RegionalSettings)

namespace QTest {
template <> char *toString(const Notice &notice)
{
    return qstrdup(notice ? ("\"" + *notice + "\"").c_str() : "nothing");
}
} // namespace QTest

class SilenceNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void notice_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<Moment>("lastReading");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<Notice>("expected");

        const Moment evening = LocalDateTime{2024, 3, 5, 21, 7, 9};
        const Moment none;
        const RegionalSettings colon;
        const RegionalSettings dot{",", ".", "."};

        QTest::newRow("a reading this cycle") << 0 << evening << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("two misses are no news") << 2 << evening << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("three misses") << 3 << evening << QByteArray("/dev/ttyUSB0") << colon
                                      << Notice{"No reply from /dev/ttyUSB0 since 21:07:09"};
        QTest::newRow("a whole night")
            << 20000 << evening << QByteArray("COM7") << colon << Notice{"No reply from COM7 since 21:07:09"};
        QTest::newRow("regional time separator")
            << 3 << evening << QByteArray("COM7") << dot << Notice{"No reply from COM7 since 21.07.09"};
        QTest::newRow("never a reading, two cycles") << 2 << none << QByteArray("COM7") << colon << Notice{};
        QTest::newRow("never a reading")
            << 3 << none << QByteArray("COM7") << colon << Notice{"No reply from COM7 yet"};
        QTest::newRow("empty port name")
            << 3 << none << QByteArray("") << colon << Notice{"No reply from  yet"};
        QTest::newRow("midnight") << 5 << Moment{LocalDateTime{2024, 3, 6, 0, 0, 0}} << QByteArray("COM7")
                                  << colon << Notice{"No reply from COM7 since 00:00:00"};
    }

    void notice()
    {
        QFETCH(int, cycles);
        QFETCH(Moment, lastReading);
        QFETCH(QByteArray, port);
        QFETCH(RegionalSettings, regional);
        QFETCH(Notice, expected);
        QCOMPARE(silenceNotice(cycles, lastReading, port.toStdString(), regional), expected);
    }
};

QTEST_APPLESS_MAIN(SilenceNoticeTest)
#include "tst_silencenotice.moc"
