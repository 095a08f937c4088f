#include "commandline.h"

#include <QtTest>

using Args = std::vector<std::string>;
Q_DECLARE_METATYPE(Args)

namespace {
QString show(const std::optional<std::string> &value)
{
    return value ? QString::fromStdString("=" + *value) : QStringLiteral("(unset)");
}
} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("cloudSound");
        QTest::addColumn<QString>("clearSound");
        QTest::addColumn<QString>("port");
        const QString unset = QStringLiteral("(unset)");

        QTest::newRow("none") << Args{} << unset << unset << unset << unset << unset;
        QTest::newRow("all five") << Args{"-t=2.5", "-u=20", "-1=a.wav", "-2=b.wav", "-c=/dev/ttyUSB0"}
                                  << "=2.5"
                                  << "=20"
                                  << "=a.wav"
                                  << "=b.wav"
                                  << "=/dev/ttyUSB0";
        QTest::newRow("prefix case ignored, value kept")
            << Args{"-C=com3"} << unset << unset << unset << unset << "=com3";
        QTest::newRow("last one wins")
            << Args{"-c=COM3", "-c=COM4"} << unset << unset << unset << unset << "=COM4";
        QTest::newRow("empty value") << Args{"-t="} << "=" << unset << unset << unset << unset;
        QTest::newRow("any order") << Args{"-c=X", "-U=7", "-T=1"} << "=1"
                                   << "=7" << unset << unset << "=X";
        QTest::newRow("blanks kept whole") << Args{"-1=/home/me/my sounds/cloud.wav"} << unset << unset
                                           << "=/home/me/my sounds/cloud.wav" << unset << unset;
        QTest::newRow("not options") << Args{"-x=5", "c=COM3", "--c=COM3", "/c=COM3",
                                             "-c",   "",       "-",        "-c:COM3"}
                                     << unset << unset << unset << unset << unset;
    }

    void options()
    {
        QFETCH(Args, arguments);
        QFETCH(QString, cloud);
        QFETCH(QString, clear);
        QFETCH(QString, cloudSound);
        QFETCH(QString, clearSound);
        QFETCH(QString, port);
        const CommandLineOptions options = parseCommandLine(arguments);
        QCOMPARE(show(options.cloudThreshold), cloud);
        QCOMPARE(show(options.clearThreshold), clear);
        QCOMPARE(show(options.cloudSound), cloudSound);
        QCOMPARE(show(options.clearSound), clearSound);
        QCOMPARE(show(options.portName), port);
    }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
