/*
 * Checks the parsing of the command line and of the network addresses given in it.
 * parseCommandLine turns a list of arguments into optional texts and flags without judging the
 * values, and collects long options it could not use, which ignoredOptionNote turns into messages.
 * The address texts are then a matter for two stricter parsers, one for a broker to connect to and
 * one for an address to listen on. Each test reads the rows of the _data slot that bears its name.
 */
#include "commandline.h"

#include <QtTest>

using Args = std::vector<std::string>;
// Lets a list of arguments be a column of a test table. The macro has to stand outside any
// namespace and before the first addColumn<Args>.
Q_DECLARE_METATYPE(Args)

namespace {
// The leading "=" keeps an option given with an empty value ("=") apart from one not given at all
// ("(unset)"). The tables below rely on both spellings.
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
        // The lists hold arguments only, with no program name in front, so Args{} is a start
        // without options.
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("cloudSound");
        QTest::addColumn<QString>("clearSound");
        QTest::addColumn<QString>("port");
        const QString unset = QStringLiteral("(unset)");

        QTest::newRow("none") << Args{} << unset << unset << unset << unset << unset;
        // The arguments stand in the order of the columns. Thresholds stay texts here: "2.5" is
        // not turned into a number by this parser.
        QTest::newRow("all five") << Args{"-t=2.5", "-u=20", "-1=a.wav", "-2=b.wav", "-c=/dev/ttyUSB0"}
                                  << "=2.5"
                                  << "=20"
                                  << "=a.wav"
                                  << "=b.wav"
                                  << "=/dev/ttyUSB0";
        // Only the letter before the "=" ignores case. The value must come through untouched,
        // since a device path or file name may depend on its case.
        QTest::newRow("prefix case ignored, value kept")
            << Args{"-C=com3"} << unset << unset << unset << unset << "=com3";
        QTest::newRow("last one wins")
            << Args{"-c=COM3", "-c=COM4"} << unset << unset << unset << unset << "=COM4";
        // An empty value still counts as given, so it differs from the option being left out.
        QTest::newRow("empty value") << Args{"-t="} << "=" << unset << unset << unset << unset;
        QTest::newRow("any order") << Args{"-c=X", "-U=7", "-T=1"} << "=1"
                                   << "=7" << unset << unset << "=X";
        QTest::newRow("blanks kept whole") << Args{"-1=/home/me/my sounds/cloud.wav"} << unset << unset
                                           << "=/home/me/my sounds/cloud.wav" << unset << unset;
        // Each of these misses the form of dash, known letter and "=" in one way: unknown letter,
        // no dash, two dashes, a slash, no "=", or a colon. The empty text and the lone dash are
        // shorter than a prefix, so the parser has to cope with arguments of length 0 and 1.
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

    void longOptions_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("serve");
        // Four flags in one text keep the rows short: "0100" is the clear alarm alone. The order
        // must match the one in which longOptions() joins them.
        QTest::addColumn<QString>("flags"); // cloud, clear, help, version as 0/1
        QTest::addColumn<QString>("port");
        const QString unset = QStringLiteral("(unset)");
        QTest::newRow("none") << Args{} << unset << "0000" << unset;
        QTest::newRow("all") << Args{"--serve=11111", "--cloud-alarm", "--clear-alarm", "--help", "--version"}
                             << "=11111"
                             << "1111" << unset;
        // Short and long options may be mixed in one call, and neither kind disturbs the other.
        QTest::newRow("beside the short ones")
            << Args{"-c=COM3", "--serve=0.0.0.0:11111", "--clear-alarm"} << "=0.0.0.0:11111"
            << "0100"
            << "=COM3";
        QTest::newRow("last serve wins") << Args{"--serve=1", "--serve=2"} << "=2"
                                         << "0000" << unset;
        // Without a value --serve is still set, to an empty text, and is not dropped.
        // parseListenAddress refuses that text, as its first bad row shows.
        QTest::newRow("serve without a value") << Args{"--serve"} << "="
                                               << "0000" << unset;
        // Long names must match whole and in their exact case, unlike the short letters. --cloud
        // is only the start of a name, --clear-alarms has a letter too many, and -serve=1 lacks a
        // dash.
        QTest::newRow("case kept, unknown ignored")
            << Args{"--SERVE=1", "--Help", "--cloud", "--clear-alarms", "--versions", "-serve=1"} << unset
            << "0000" << unset;
        QTest::newRow("a short prefix is not a long option") << Args{"--c=COM3"} << unset << "0000" << unset;
    }

    void longOptions()
    {
        QFETCH(Args, arguments);
        QFETCH(QString, serve);
        QFETCH(QString, flags);
        QFETCH(QString, port);
        const CommandLineOptions options = parseCommandLine(arguments);
        QCOMPARE(show(options.serve), serve);
        // QString::number takes the bool as an int and so writes 0 or 1.
        const QString seen = QString::number(options.cloudAlarm) + QString::number(options.clearAlarm)
                             + QString::number(options.help) + QString::number(options.version);
        QCOMPARE(seen, flags);
        QCOMPARE(show(options.portName), port);
    }

    void ignoredLongOptions_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QStringList>("notes");
        // Known options leave no note, and neither do "-x" and a bare "--": only an argument with
        // a name after two dashes is reported.
        QTest::newRow("none") << Args{"--serve=1", "-c=COM3", "--help", "-x", "--"} << QStringList{};
        // The name before the "=" is what is compared. In each pair one name begins with the
        // other: --serv begins --serve, and --cloud-alarms begins with --cloud-alarm. --mqtt-pass
        // also begins with --mqtt, but the longer --mqtt-password-file is the one to suggest.
        QTest::newRow("misspelt")
            << Args{"--serv=18130", "--cloud-alarms", "--mqtt-pass=x"}
            << QStringList{"ignoring unknown option \"--serv=18130\" (did you mean --serve?)",
                           "ignoring unknown option \"--cloud-alarms\" (did you mean --cloud-alarm?)",
                           "ignoring unknown option \"--mqtt-pass=x\" (did you mean --mqtt-password-file?)"};
        // --c begins both --cloud-alarm and --clear-alarm and gets no suggestion; --loud shares
        // its start with no option.
        QTest::newRow("nothing like it")
            << Args{"--c=COM3", "--loud"}
            << QStringList{"ignoring unknown option \"--c=COM3\"", "ignoring unknown option \"--loud\""};
        // A known name used wrongly gets a note of its own and is not called unknown. The first
        // kind lacks a value it needs, the second has one it cannot take.
        QTest::newRow("a value missing or too many")
            << Args{"--mqtt-user", "--cloud-alarm=yes"}
            << QStringList{"ignoring \"--mqtt-user\": it needs a value, as in --mqtt-user=...",
                           "ignoring \"--cloud-alarm=yes\": --cloud-alarm takes no value"};
        // A difference in case alone brings no suggestion.
        QTest::newRow("case kept") << Args{"--SERVE=1"}
                                   << QStringList{"ignoring unknown option \"--SERVE=1\""};
    }

    // What is ignored stays ignored; each long option that is none is named.
    void ignoredLongOptions()
    {
        QFETCH(Args, arguments);
        QFETCH(QStringList, notes);
        QStringList seen;
        // The loop names a data member of the returned object, which keeps that whole temporary
        // alive until the loop ends. Were the list reached through a function returning a
        // reference, the options would need a variable of their own. The notes are expected in the
        // order of the arguments.
        for (const std::string &argument : parseCommandLine(arguments).ignoredLongOptions)
            seen << QString::fromStdString(ignoredOptionNote(argument));
        QCOMPARE(seen, notes);
    }

    void mqttOptions_data()
    {
        QTest::addColumn<Args>("arguments");
        QTest::addColumn<QString>("mqtt");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("passwordFile");
        const QString unset = QStringLiteral("(unset)");
        QTest::newRow("none") << Args{} << unset << unset << unset;
        QTest::newRow("all") << Args{"--mqtt=broker:1884", "--mqtt-user=noxel",
                                     "--mqtt-password-file=/run/pw"}
                             << "=broker:1884"
                             << "=noxel"
                             << "=/run/pw";
        QTest::newRow("beside --serve") << Args{"--serve=0", "--mqtt=broker"} << "=broker" << unset << unset;
        // Here a bare name leaves the option unset, whereas a bare --serve is set to an empty
        // text.
        QTest::newRow("bare names take no value")
            << Args{"--mqtt", "--mqtt-user", "--mqtt-password-file"} << unset << unset << unset;
        // The start of --mqtt-password-file must not pass for the whole name, or "secret" would be
        // taken as the path of a file. Nor may it pass for --mqtt with something after it.
        QTest::newRow("no password on the command line")
            << Args{"--mqtt-password=secret", "--mqtt-pass=x"} << unset << unset << unset;
        QTest::newRow("case kept") << Args{"--MQTT=broker"} << unset << unset << unset;
    }

    void mqttOptions()
    {
        QFETCH(Args, arguments);
        QFETCH(QString, mqtt);
        QFETCH(QString, user);
        QFETCH(QString, passwordFile);
        const CommandLineOptions options = parseCommandLine(arguments);
        QCOMPARE(show(options.mqtt), mqtt);
        QCOMPARE(show(options.mqttUser), user);
        QCOMPARE(show(options.mqttPasswordFile), passwordFile);
    }

    void hostAndPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // "host port", "" when refused
        QTest::newRow("name and port") << "broker.local:1884"
                                       << "broker.local 1884";
        // The 1883 in the rows without a port is the default that hostAndPort() hands to the
        // parser, not part of the text.
        QTest::newRow("name alone") << "broker"
                                    << "broker 1883";
        QTest::newRow("IPv4") << "127.0.0.2:8883"
                              << "127.0.0.2 8883";
        // The brackets mark where the address ends and are not part of the host that comes out.
        QTest::newRow("IPv6 and port") << "[::1]:1884"
                                       << "::1 1884";
        QTest::newRow("IPv6 alone") << "[::1]"
                                    << "::1 1883";
        // Without brackets the last ":1" could be a port or a piece of the address, so the text is
        // refused and not guessed at.
        QTest::newRow("IPv6 without brackets") << "::1"
                                               << "";
        // The zone after the "%" names the network interface of a link-local address and stays in
        // the host, because the address alone does not say which link is meant.
        QTest::newRow("link-local with its zone") << "[fe80::1%eth0]:1884"
                                                  << "fe80::1%eth0 1884";
        QTest::newRow("zone by number, no port") << "[fe80::1%12]"
                                                 << "fe80::1%12 1883";
        QTest::newRow("zone of a dotted name") << "[fe80::1%wlan0.5]:1"
                                               << "fe80::1%wlan0.5 1";
        // A zone must not be empty and must hold no space, slash or second "%", and it needs an
        // address before it. The rows down to "only a zone" break one of these rules each.
        QTest::newRow("empty zone") << "[fe80::1%]:1884"
                                    << "";
        QTest::newRow("zone with a space") << "[fe80::1%et h0]:1884"
                                           << "";
        QTest::newRow("zone with a slash") << "[fe80::1%a/b]:1884"
                                           << "";
        QTest::newRow("two zones") << "[fe80::1%a%b]:1884"
                                   << "";
        QTest::newRow("only a zone") << "[%eth0]:1884"
                                     << "";
        QTest::newRow("zone without brackets") << "fe80::1%eth0:1884"
                                               << "";
        // Brackets are for IPv6 addresses only; a name within them is refused even though the same
        // name without them would do.
        QTest::newRow("not IPv6 in brackets") << "[host]:80"
                                              << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("no host") << ":1883"
                                 << "";
        // A port to connect to runs from 1 to 65535. 0 is refused here, while a listening address
        // may have it.
        QTest::newRow("port 0") << "broker:0"
                                << "";
        QTest::newRow("port too large") << "broker:65536"
                                        << "";
        QTest::newRow("port not a number") << "broker:mqtt"
                                           << "";
        // A colon promises a port, so the default does not step in when nothing follows it.
        QTest::newRow("empty port") << "broker:"
                                    << "";
        QTest::newRow("a space") << "my broker"
                                 << "";
    }

    void hostAndPort()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const auto address = parseHostAndPort(text.toStdString(), 1883);
        // Host and port are joined into one text, so one comparison covers both. A refusal gives a
        // null QString, which compares equal to the "" in the table.
        QCOMPARE(address ? QString::fromStdString(address->host) + ' ' + QString::number(address->port)
                         : QString(),
                 parsed);
    }

    void listenAddress_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("address"); // "" when refused
        QTest::newRow("port only: loopback") << "11111"
                                             << "127.0.0.1 11111";
        // Binding to port 0 asks the system to choose a free port, hence it is valid here.
        QTest::newRow("any free port") << "0"
                                       << "127.0.0.1 0";
        QTest::newRow("every interface") << "0.0.0.0:11111"
                                         << "0.0.0.0 11111";
        QTest::newRow("one address") << "127.0.0.20:80"
                                     << "127.0.0.20 80";
        QTest::newRow("IPv6 loopback") << "[::1]:11111"
                                       << "::1 11111";
        QTest::newRow("every IPv6 interface") << "[::]:11111"
                                              << ":: 11111";
        QTest::newRow("largest port") << "65535"
                                      << "127.0.0.1 65535";
        QTest::newRow("link-local with its zone") << "[fe80::1%eth0]:11111"
                                                  << "fe80::1%eth0 11111";
        // One row is made for each bad text, with the text in its name so that a failure shows
        // which one got through. "+80", " 80" and "0x50" are forms that common number parsers
        // accept, so the port must be checked digit by digit. "localhost:80" fails because a
        // listening address must be numeric, and "[::1]" because no default port exists here.
        // 080800 is 80800, beyond 65535.
        for (const char *bad : {"",
                                "65536",
                                "-1",
                                "+80",
                                "80 ",
                                " 80",
                                "0x50",
                                "port",
                                "1.2.3:80",
                                "1.2.3.4.5:80",
                                "256.0.0.1:80",
                                "1.2.3.4:",
                                ":80",
                                "localhost:80",
                                "::1:80",
                                "[::1]",
                                "[]:80",
                                "[::g]:80",
                                "1.2.3.4:99999",
                                "1.2.3.4:080800"})
            QTest::newRow(qPrintable("refused: \"" + QString::fromLatin1(bad) + "\""))
                << QString::fromLatin1(bad) << QString();
    }

    void listenAddress()
    {
        QFETCH(QString, value);
        QFETCH(QString, address);
        const std::optional<HostAndPort> parsed = parseListenAddress(value.toStdString());
        const QString seen =
            parsed ? QString::fromStdString(parsed->host) + ' ' + QString::number(parsed->port) : QString();
        QCOMPARE(seen, address);
    }
};

QTEST_APPLESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
