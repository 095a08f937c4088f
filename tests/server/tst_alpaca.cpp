// The monitor's server as clients see it: Alpaca members and discovery, the
// metrics, and requests no client should send, all over real loopback
// sockets against the running program.

#include "discoveryquery.h"
#include "exposition.h"
#include "privatenetwork.h"
#include "station.h"

#include <QJsonArray>

#include <future>
#include <memory>
#include <vector>

namespace {

// Both paths end in a slash, so that a member's name can be appended as it is.
const QByteArray kConditions = "/api/v1/observingconditions/0/";
const QByteArray kSafety = "/api/v1/safetymonitor/0/";

// A sample that is missing gives -1, so checks such as "at least 0" or "above 20" fail on it too.
// The name is looked up without labels.
double metric(const Exposition &exposition, const char *name)
{
    return exposition.samples.value(QLatin1String(name), -1);
}

} // namespace

// One monitor serves all the tests of this class, and Qt Test runs the slots in the order they are
// declared. What a test leaves behind, above all its connected devices, is there for the next one,
// so beforeConnecting has to stay ahead of the tests that connect.
class AlpacaTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Station> station;
    int port() const { return station->port(); }

private slots:
    // Qt Test calls this once before the tests and runs none of them when it fails.
    void initTestCase()
    {
        station = std::make_unique<Station>(Scenario::Steady);
        // Waits for a port and for two readings, so the tests below can count on a sky quality
        // being there.
        QVERIFY2(station->isServing(), "the monitor did not serve its readings");
    }

    // The members that need a connection answer 0x407, even for a sensor the device lacks: the
    // connection is checked first. The others answer without an error.
    void beforeConnecting_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("value");
        QTest::newRow("connected") << kConditions + "connected" << 0 << "false";
        QTest::newRow("sky quality") << kConditions + "skyquality" << 0x407 << "";
        QTest::newRow("unimplemented sensor too") << kConditions + "cloudcover" << 0x407 << "";
        QTest::newRow("common members work") << kConditions + "interfaceversion" << 0 << "2";
        QTest::newRow("unsafe, not an error") << kSafety + "issafe" << 0 << "false";
    }

    // An error of the device is still an HTTP 200; only ErrorNumber in the JSON tells it from a
    // success.
    void beforeConnecting()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, error);
        QFETCH(QString, value);
        const HttpResult result = httpGet(port(), target);
        QCOMPARE(result.status, 200);
        const QJsonObject json = result.json();
        QCOMPARE(json.value("ErrorNumber").toInt(), error);
        // A QJsonDocument holds an array or an object but no bare value, so the value is wrapped
        // in an array before it is written: false becomes "[false]". Rows with an empty text check
        // the error number alone.
        if (!value.isEmpty())
            QCOMPARE(QString::fromUtf8(
                         QJsonDocument(QJsonArray{json.value("Value")}).toJson(QJsonDocument::Compact)),
                     "[" + value + "]");
    }

    // Each row is one request with the error number it must bring. 0x400 is expected where the
    // device lacks the sensor, action or command, 0x401 where the value or sensor name is not one
    // it takes.
    void members_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("valuePattern"); // of the compact JSON value; "" for none

        // The pattern meets the value inside the brackets of an array, so a reading of 21.34 is
        // matched as "[21.34]" and an empty list as "[[]]". Without ^ and $ it may match anywhere
        // in that text.
        const auto get = [](const char *name, const QByteArray &target, int error, const char *value) {
            QTest::newRow(name) << QByteArray("GET") << target << QByteArray() << error
                                << QString::fromUtf8(value);
        };
        // The PUT rows have no pattern: members() checks their error number and message only.
        const auto put = [](const char *name, const QByteArray &target, const QByteArray &form, int error) {
            QTest::newRow(name) << QByteArray("PUT") << target << form << error << QString();
        };
        get("sky quality", kConditions + "skyquality", 0, "^\\[2\\d\\.\\d+\\]$");
        get("average period", kConditions + "averageperiod", 0, "^\\[0\\]$");
        get("unimplemented sensor", kConditions + "temperature", 0x400, "");
        get("description of the sky quality", kConditions + "sensordescription?SensorName=SkyQuality", 0,
            "magnitudes per square arcsecond");
        get("sensor name in any case", kConditions + "sensordescription?sensorname=SKYQUALITY", 0,
            "mpsas|magnitudes");
        get("description of a sensor it lacks", kConditions + "sensordescription?SensorName=Humidity", 0x400,
            "");
        get("description of no sensor", kConditions + "sensordescription?SensorName=Moon", 0x401, "");
        get("time since the sky quality", kConditions + "timesincelastupdate?SensorName=skyquality", 0,
            "^\\[\\d+(\\.\\d+)?(e-?\\d+)?\\]$");
        get("time since any update", kConditions + "timesincelastupdate?SensorName=", 0, "^\\[\\d");
        get("time since a sensor it lacks", kConditions + "timesincelastupdate?SensorName=windspeed", 0x400,
            "");
        get("time since no sensor", kConditions + "timesincelastupdate?SensorName=x", 0x401, "");
        get("interface version 3", kSafety + "interfaceversion", 0, "^\\[3\\]$");
        get("no actions", kSafety + "supportedactions", 0, "^\\[\\[\\]\\]$");
        get("connecting", kSafety + "connecting", 0, "^\\[false\\]$");
        get("driver version", kConditions + "driverversion", 0, "^\\[\"1.0\"\\]$");
        get("device state", kConditions + "devicestate", 0, "SkyQuality.*TimeStamp.*\\d{4}-\\d\\d-\\d\\dT");
        get("safety device state", kSafety + "devicestate", 0, "IsSafe");
        get("api versions", "/management/apiversions", 0, "^\\[\\[1\\]\\]$");
        get("server description", "/management/v1/description", 0,
            "Manufacturer.*ManufacturerVersion.*ServerName");
        get("configured devices", "/management/v1/configureddevices", 0,
            "ObservingConditions.*UniqueID.*SafetyMonitor");
        put("average period 0", kConditions + "averageperiod", "AveragePeriod=0", 0);
        // The period is well formed but not supported, so the device answers with an error number;
        // a period that is no number at all is an HTTP 400 (notUnderstood).
        put("average period 1", kConditions + "averageperiod", "AveragePeriod=1", 0x401);
        put("refresh", kConditions + "refresh", "", 0);
        put("action", kConditions + "action", "Action=x&Parameters=", 0x400);
        put("command blind", kSafety + "commandblind", "Command=x&Raw=True", 0x400);
        // Only the value may come in any case; the name "Connected" must be exact
        // (putParameterNames).
        put("connected, value in any case", kSafety + "connected", "Connected=tRuE", 0);
    }

    void members()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, form);
        QFETCH(int, error);
        QFETCH(QString, valuePattern);
        // Done for each row, so that a single row picked on the command line works as well.
        station->connectDevices();
        const HttpResult result = method == "GET" ? httpGet(port(), target) : httpPut(port(), target, form);
        QCOMPARE(result.status, 200);
        const QJsonObject json = result.json();
        // The default of -1 makes an answer without an ErrorNumber fail, where 0 would pass for a
        // success.
        QCOMPARE(json.value("ErrorNumber").toInt(-1), error);
        QCOMPARE(json.value("ErrorMessage").isString(), true);
        // The message is empty exactly when the error number is 0.
        QCOMPARE(error == 0, json.value("ErrorMessage").toString().isEmpty());
        QVERIFY(json.value("ServerTransactionID").toInt() >= 1);
        if (!valuePattern.isEmpty()) {
            const QString value = QString::fromUtf8(
                QJsonDocument(QJsonArray{json.value("Value")}).toJson(QJsonDocument::Compact));
            QVERIFY2(QRegularExpression(valuePattern).match(value).hasMatch(), qPrintable(value));
        }
    }

    // The value is fetched between two looks at /state. When both show the same sequence, no
    // reading came in between, and all three answers must speak of the same one. Otherwise the
    // comparison would mix two readings, so it is tried again, five times at most.
    void skyQualityIsTheShownReading()
    {
        station->connectDevices();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QJsonObject before = station->state();
            const double value = station->alpaca(kConditions + "skyquality").value("Value").toDouble();
            const QJsonObject after = station->state();
            if (before.value("sequence") != after.value("sequence"))
                continue; // a reading came in between
            QCOMPARE(value, after.value("reading").toDouble());
            // The page's text is the same number with two decimals: 21.2 is shown as "21.20".
            QCOMPARE(QString::number(value, 'f', 2), after.value("readingText").toString());
            // With a reading text of "21.20" and a factor text of "0.25", the status line must end
            // in "21.20,0.25".
            QVERIFY(after.value("status").toString().endsWith(after.value("readingText").toString() + ","
                                                              + after.value("csfText").toString()));
            // One undisturbed comparison is enough.
            return;
        }
        QFAIL("the readings kept changing");
    }

    // A host is the last number of a 127.0.0.x address the request comes from; 0 leaves the choice
    // of address to the system. The three rows differ in the ClientID alone, in the host alone,
    // and in the host under one shared ClientID, so neither of the two can stand for a client by
    // itself.
    void connectedIsEachClientsOwn_data()
    {
        QTest::addColumn<int>("hostA");
        QTest::addColumn<QByteArray>("clientA");
        QTest::addColumn<int>("hostB");
        QTest::addColumn<QByteArray>("clientB");
        QTest::newRow("two ClientIDs on one host")
            << 0 << QByteArray("ClientID=41") << 0 << QByteArray("ClientID=42");
        QTest::newRow("two hosts without a ClientID") << 2 << QByteArray() << 3 << QByteArray();
        QTest::newRow("one ClientID on two hosts")
            << 2 << QByteArray("ClientID=7") << 3 << QByteArray("ClientID=7");
    }

    // Imaging software that disconnects when it closes leaves the roof
    // controller beside it connected, and its sky safe.
    void connectedIsEachClientsOwn()
    {
        QFETCH(int, hostA);
        QFETCH(QByteArray, clientA);
        QFETCH(int, hostB);
        QFETCH(QByteArray, clientB);
        const auto fromA = std::uint8_t(hostA);
        const auto fromB = std::uint8_t(hostB);
        // Asks a member in the name of one client. An empty client leaves a bare "?" at the end, a
        // query without parameters.
        const auto value = [&](const QByteArray &member, std::uint8_t from, const QByteArray &client) {
            const HttpResult result = httpGet(port(), member + "?" + client, from);
            return result.json().value("Value");
        };
        // Both clients connect both devices, so that the disconnect below can be seen to touch one
        // client on one device.
        for (const QByteArray &device : {kSafety, kConditions}) {
            QCOMPARE(httpPut(port(), device + "connect", clientA, fromA).status, 200);
            QCOMPARE(httpPut(port(), device + "connect", clientB, fromB).status, 200);
        }
        // The sky may not count as safe yet, so B's answer is polled for up to a minute. Once it
        // is true, A must get the same at the first try.
        QTRY_VERIFY_WITH_TIMEOUT(value(kSafety + "issafe", fromB, clientB).toBool(), 60000);
        QVERIFY(value(kSafety + "issafe", fromA, clientA).toBool());

        // A leaves the safety monitor only; its connection to the other device is checked below.
        QCOMPARE(
            httpPut(port(), kSafety + "disconnect", clientA, fromA).json().value("ErrorNumber").toInt(-1), 0);
        // From here each toBool has the opposite of the expected value as its default, so an
        // answer without a Value fails instead of passing by chance.
        QCOMPARE(value(kSafety + "connected", fromA, clientA).toBool(true), false);
        QCOMPARE(value(kSafety + "issafe", fromA, clientA).toBool(true), false);
        QCOMPARE(value(kSafety + "connected", fromB, clientB).toBool(false), true);
        QCOMPARE(value(kSafety + "issafe", fromB, clientB).toBool(false), true);
        // Connections are kept for each device apart: A is still connected to this one.
        QCOMPARE(value(kConditions + "connected", fromA, clientA).toBool(false), true);
        QCOMPARE(
            httpGet(port(), kSafety + "devicestate?" + clientB, fromB).json().value("ErrorNumber").toInt(-1),
            0);
        // B disconnects as well, so neither client stays connected to the safety monitor for later
        // tests.
        QCOMPARE(
            httpPut(port(), kSafety + "disconnect", clientB, fromB).json().value("ErrorNumber").toInt(-1), 0);
    }

    // The number must fit 32 unsigned bits: 4294967295 is the last one echoed, 4294967296 is
    // refused. An absent number is echoed as 0, but one that is given and cannot be read is a 400
    // and is not taken for absent.
    void transactionIds_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("echoed");
        QTest::newRow("absent") << QByteArray() << 200 << qint64(0);
        QTest::newRow("as documented")
            << QByteArray("?ClientID=3&ClientTransactionID=77") << 200 << qint64(77);
        QTest::newRow("name in lower case") << QByteArray("?clienttransactionid=12") << 200 << qint64(12);
        QTest::newRow("name in upper case") << QByteArray("?CLIENTTRANSACTIONID=13") << 200 << qint64(13);
        QTest::newRow("largest") << QByteArray("?ClientTransactionID=4294967295") << 200
                                 << qint64(4294967295);
        QTest::newRow("too large") << QByteArray("?ClientTransactionID=4294967296") << 400 << qint64(0);
        QTest::newRow("negative") << QByteArray("?ClientTransactionID=-1") << 400 << qint64(0);
        QTest::newRow("not a number") << QByteArray("?ClientTransactionID=abc") << 400 << qint64(0);
        QTest::newRow("empty") << QByteArray("?ClientTransactionID=") << 400 << qint64(0);
        // The ClientID is held to the same rule, although no answer echoes it.
        QTest::newRow("bad client id") << QByteArray("?ClientID=1.5") << 400 << qint64(0);
        QTest::newRow("not UTF-8") << QByteArray("?ClientTransactionID=%FF") << 400 << qint64(0);
        // Decoded, this is a 1 followed by a NUL byte; reading must not stop at the NUL and take
        // it for 1.
        QTest::newRow("NUL") << QByteArray("?ClientTransactionID=1%00") << 400 << qint64(0);
    }

    // The same query goes to a device member and to a management path, which must treat it alike.
    void transactionIds()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        QFETCH(qint64, echoed);
        const HttpResult first = httpGet(port(), kSafety + "name" + query);
        const HttpResult second = httpGet(port(), "/management/apiversions" + query);
        QCOMPARE(first.status, status);
        QCOMPARE(second.status, status);
        if (status != 200) {
            QVERIFY(!first.body.isEmpty()); // says what was wrong
            return;
        }
        // toInteger reads 64 bits; the largest number, 4294967295, does not fit the int of toInt.
        QCOMPARE(first.json().value("ClientTransactionID").toInteger(), echoed);
        // Both paths draw from one growing count, and the second request is sent after the first
        // was answered.
        QVERIFY(second.json().value("ServerTransactionID").toInteger()
                > first.json().value("ServerTransactionID").toInteger());
    }

    // A PUT body's names are matched exactly, as ASCOM's conformance checker
    // wants; a GET query's in any case (transactionIds, members).
    void putParameterNames_data()
    {
        // Where a name in the wrong case belongs to a required parameter, that parameter is
        // missing and the answer is 400. Where it belongs to an optional one, the request goes on
        // as if it had not been sent.
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("echoed");
        const QByteArray period = kConditions + "averageperiod";
        QTest::newRow("as documented")
            << period << QByteArray("AveragePeriod=0&ClientID=1&ClientTransactionID=21") << 200 << qint64(21);
        QTest::newRow("method parameter in the wrong case")
            << period << QByteArray("aVERAGEpERIOD=0&ClientTransactionID=22") << 400 << qint64(0);
        QTest::newRow("Connected in lower case")
            << kSafety + "connected" << QByteArray("connected=True") << 400 << qint64(0);
        QTest::newRow("transaction number in the wrong case is ignored")
            << period << QByteArray("AveragePeriod=0&clienttransactionid=23") << 200 << qint64(0);
        // In a GET query this value would be refused; here the name is not recognised, so its
        // value is never checked.
        QTest::newRow("and so is its bad value")
            << period << QByteArray("AveragePeriod=0&CLIENTTRANSACTIONID=x") << 200 << qint64(0);
        // The ignored name leaves this request without a ClientID, so it is answered for the
        // client that connectDevices connects.
        QTest::newRow("client ID in the wrong case is ignored")
            << period << QByteArray("AveragePeriod=0&clientID=abc&ClientTransactionID=24") << 200
            << qint64(24);
    }

    void putParameterNames()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, form);
        QFETCH(int, status);
        QFETCH(qint64, echoed);
        // The rows' clients: the one without a ClientID, and ClientID 1.
        station->connectDevices();
        // A connection counts for one ClientID only, so the row that sends ClientID=1 needs its
        // own.
        for (const char *device : {"observingconditions", "safetymonitor"})
            httpPut(port(), "/api/v1/" + QByteArray(device) + "/0/connect", "ClientID=1");
        const HttpResult result = httpPut(port(), target, form);
        QCOMPARE(result.status, status);
        // A refused request is judged by its status alone; the fields below belong to an answer of
        // 200.
        if (status != 200)
            return;
        QCOMPARE(result.json().value("ErrorNumber").toInt(-1), 0);
        QCOMPARE(result.json().value("ClientTransactionID").toInteger(-1), echoed);
    }

    // Whole requests as raw bytes, since httpGet and httpPut build only well-formed ones around a
    // target. Where several statuses are listed, any of them is a proper refusal.
    void notUnderstood_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");
        // Ends a request that has no body. "Connection: close" lets the reader stop at the
        // server's close when an answer has no Content-Length.
        const QByteArray tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        const QList<int> bad{400};
        QTest::newRow("unknown device type") << "GET /api/v1/telescope/0/connected" + tail << bad;
        QTest::newRow("device type in upper case") << "GET /api/v1/SafetyMonitor/0/issafe" + tail << bad;
        QTest::newRow("unknown device number") << "GET /api/v1/safetymonitor/1/issafe" + tail << bad;
        QTest::newRow("unknown member") << "GET " + kConditions + "moonphase" + tail << bad;
        QTest::newRow("member in upper case") << "GET " + kConditions + "SkyQuality" + tail << bad;
        QTest::newRow("GET of a PUT member") << "GET " + kConditions + "refresh" + tail << bad;
        QTest::newRow("PUT of a GET member") << "PUT " + kSafety + "issafe" + tail << bad;
        // Content-Length is counted by hand and must follow the body when that changes:
        // "Connected=" is 10 bytes and "maybe" 5, so 15. The row below has 14 and 3, so 17.
        QTest::newRow("bad boolean") << "PUT " + kSafety
                                            + "connected HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                              "Content-Type: application/x-www-form-urlencoded\r\n"
                                              "Content-Length: 15\r\n\r\nConnected=maybe"
                                     << bad;
        QTest::newRow("bad average period")
            << "PUT " + kConditions
                   + "averageperiod HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 17\r\n\r\nAveragePeriod=abc"
            << bad;
        QTest::newRow("too deep") << "GET " + kConditions + "skyquality/x" + tail << bad;
        QTest::newRow("NUL in the member") << "GET " + kConditions + "sky%00quality" + tail << bad;
        // The length is given because a QByteArray made from a plain C string would end at the NUL
        // and send just "sky".
        QTest::newRow("raw NUL in the path")
            << "GET " + kConditions + QByteArray("sky\0q", 5) + tail << QList<int>{400};
        QTest::newRow("not UTF-8 in the device type") << "GET /api/v1/%FF%FEsafety/0/issafe" + tail << bad;
        QTest::newRow("raw bytes above 127") << "GET /api/v1/\xff\xfe/0/issafe" + tail << bad;
        QTest::newRow("request line too long")
            << "GET /api/v1/safetymonitor/0/issafe?x=" + QByteArray(20000, 'a') + tail
            << QList<int>{400, 414, 431};
        QTest::newRow("header too long") << "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Long: "
                                                + QByteArray(20000, 'b') + "\r\nConnection: close\r\n\r\n"
                                         << QList<int>{400, 431};
        // The server may refuse and close before all 100000 bytes are sent; exchange() then still
        // reads the answer.
        QTest::newRow("body too large") << "PUT " + kConditions
                                               + "refresh HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                                 "Content-Length: 100000\r\n\r\n"
                                               + QByteArray(100000, 'c')
                                        << QList<int>{413};
        QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n")
                                  << QList<int>{0, 400, 408}; // refused or dropped
    }

    void notUnderstood()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        const HttpResult result = exchange(port(), request);
        // A status of 0 stands for no readable answer and passes only where the row lists it.
        QVERIFY2(statuses.contains(result.status), result.head.constData());
        // Still serving.
        QCOMPARE(httpGet(port(), "/management/apiversions").status, 200);
    }

    // The sensor name decodes to the bytes FF 00 C3, which are not UTF-8. Unlike a bad
    // ClientTransactionID, it is not an HTTP 400 but an unknown sensor, and the answer must still
    // be JSON that a strict parser takes.
    void nonUtf8TextsComeBackAsValidJson()
    {
        station->connectDevices();
        const HttpResult result = httpGet(port(), kConditions + "sensordescription?SensorName=%FF%00%C3");
        QCOMPARE(result.status, 200);
        QJsonParseError error{};
        const QJsonObject json = QJsonDocument::fromJson(result.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.value("ErrorNumber").toInt(), 0x401);
    }

    // httpGet sends the target as it stands, so the ".." steps reach the server without being
    // resolved on the way.
    void nothingIsServedFromFiles_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("parent folder") << QByteArray("/../../../../etc/passwd");
        QTest::newRow("encoded") << QByteArray("/%2e%2e/%2e%2e/etc/passwd");
        QTest::newRow("a log name") << QByteArray("/20260101000000.csv");
    }

    void nothingIsServedFromFiles()
    {
        QFETCH(QByteArray, target);
        const HttpResult result = httpGet(port(), target);
        QCOMPARE(result.status, 404);
        // "root:" is how a line of /etc/passwd begins, so its absence shows that the file did not
        // leak into the error page.
        QVERIFY(!result.body.contains("root:"));
    }

    // The answered query comes first: it shows that the port is reachable, without which the two
    // silences after it would prove nothing. Each of those waits its full half second.
    void discovery()
    {
        const QJsonObject answer = QJsonDocument::fromJson(discover("alpacadiscovery1", 5000)).object();
        QCOMPARE(answer.value("AlpacaPort").toInt(), port());
        QVERIFY(discover("alpacadiscovery2", 500).isEmpty());
        QVERIFY(discover("hello", 500).isEmpty());
    }

    void metricsFollowTheReadings()
    {
        const HttpResult result = httpGet(port(), "/metrics");
        QCOMPARE(result.status, 200);
        QVERIFY(result.head.contains("Content-Type: text/plain; version=0.0.4"));
        const Exposition metrics = parseExposition(result.body);
        QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
        const QJsonObject state = station->state();
        // /state is asked after /metrics, so a reading may have come in between. The two are
        // compared only when both count the same number of readings.
        if (metric(metrics, "noxel_zenitor_readings_total") == state.value("readings").toDouble())
            QCOMPARE(metric(metrics, "noxel_zenitor_sky_quality_mpsas"), state.value("reading").toDouble());
        QVERIFY(metric(metrics, "noxel_zenitor_sky_quality_mpsas") > 20);
        QVERIFY(metric(metrics, "noxel_zenitor_clear_sky_factor") >= 0);
        const double history = metric(metrics, "noxel_zenitor_history_readings");
        QVERIFY(history >= 1 && history <= 10);
        // initTestCase waited for two readings, so fewer cannot be right.
        QVERIFY(metric(metrics, "noxel_zenitor_readings_total") >= 2);
        QCOMPARE(metric(metrics, "noxel_zenitor_failed_exchanges_total"), 0.0);
        QCOMPARE(metric(metrics, "noxel_zenitor_log_errors_total"), 0.0);
        QCOMPARE(metric(metrics, "noxel_zenitor_cloudy"), 0.0);
        QCOMPARE(metric(metrics, "noxel_zenitor_clear"), 1.0); // 21.2 is above the default 19
        // The metric is in seconds, the clock in milliseconds. One second below zero is allowed
        // for rounding. A missing metric gives -1 and so an age of decades, which fails.
        const double age = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0
                           - metric(metrics, "noxel_zenitor_last_reading_timestamp_seconds");
        QVERIFY2(age >= -1 && age < 30, qPrintable(QString::number(age)));
        QCOMPARE(metrics.types.value("noxel_zenitor_readings_total"), "counter");
        QCOMPARE(metrics.types.value("noxel_zenitor_sky_quality_mpsas"), "gauge");
    }

    // One client stops in the middle of a header name and holds its connection open. Other clients
    // must still be answered and the meter still be read meanwhile.
    void halfARequestStallsNothing()
    {
        LoopbackSocket idle(port());
        QVERIFY(idle.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Par"));
        const int readings = station->state().value("readings").toInt();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(httpGet(port(), kSafety + "name").status, 200);
        // Two more readings than before the requests show that the reading cycle kept running.
        QVERIFY(station->waitForReadings(readings + 2, 15000));
        // The waiting client is dropped, not answered with made-up data.
        const QByteArray rest = idle.receiveAll(10000);
        // Either nothing came or a refusal with a 4xx status; a 200 would mean that the unfinished
        // request had been acted on.
        QVERIFY2(rest.isEmpty() || rest.startsWith("HTTP/1.1 4"), rest.left(40).constData());
    }

    void twoHundredConnectionsAtOnce()
    {
        const int readings = station->state().value("readings").toInt();
        std::vector<std::unique_ptr<LoopbackSocket>> sockets;
        // From as many hosts as a LAN has clients, each within its share.
        for (int i = 0; i < 200; ++i) {
            sockets.push_back(std::make_unique<LoopbackSocket>(port(), std::uint8_t(10 + i % 20)));
            QVERIFY(sockets.back()->isOpen());
        }
        const QByteArray request =
            "GET " + kConditions + "skyquality HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // Sent only once all 200 connections are open, so the server really holds them at the same
        // time.
        for (auto &socket : sockets)
            QVERIFY(socket->send(request));
        // Each answer is read on a thread of its own. The threads hold references into the vector
        // of sockets, which must not grow or shrink from here on. Declared after it, the futures
        // are destroyed first, and those of std::async wait for their threads.
        std::vector<std::future<int>> answers;
        for (auto &socket : sockets)
            answers.push_back(std::async(std::launch::async,
                                         [&socket] { return parseHttp(socket->receiveAll(60000)).status; }));
        QMap<int, int> statuses;
        for (auto &answer : answers)
            ++statuses[answer.get()];
        qInfo() << "statuses" << statuses;
        // The first 200 is the HTTP status, the second the number of clients that got it. These
        // hosts never connected the device, so the JSON may hold an error; only the status counts
        // here.
        QCOMPARE(statuses.value(200), 200);
        QVERIFY(station->waitForReadings(readings + 2, 15000));
    }
};

// Before the first reading: nothing to report, and it says why.
class SilentMeterTest : public QObject
{
    Q_OBJECT

private slots:
    // Uses a monitor of its own, since the shared one already has readings and this test silences
    // the meter for good.
    void noReadingYet()
    {
        Station station;
        // The monitor is already running when the constructor returns, so its first request may
        // have been answered before this line; the skip below covers that.
        station.meter().setDefault(Reply::silent());
        // isServing() would not do here: it waits for readings that are not to come.
        QVERIFY(station.port() > 0);
        // Three failures show that the silence lasts and is not a single late reply.
        QTRY_VERIFY_WITH_TIMEOUT(station.state().value("failedExchanges").toInt() >= 3, 20000);
        const QJsonObject state = station.state();
        if (state.value("readings").toInt() > 0)
            QSKIP("the first request was answered before the meter fell silent");
        QVERIFY2(state.value("portState").toString().startsWith("No reply from "),
                 qPrintable(state.value("portState").toString()));
        station.connectDevices();
        // Connected but without a value is 0x402, unlike the 0x407 of a client that has not
        // connected.
        QCOMPARE(station.alpaca(kConditions + "skyquality").value("ErrorNumber").toInt(), 0x402);
        QCOMPARE(station.alpaca(kConditions + "timesincelastupdate?SensorName=SkyQuality")
                     .value("ErrorNumber")
                     .toInt(),
                 0x402);
        // Without a reading the sky is unsafe, and that is a plain answer of false, not an error.
        QCOMPARE(station.alpaca(kSafety + "issafe").value("Value").toBool(true), false);
        const Exposition metrics = parseExposition(httpGet(station.port(), "/metrics").body);
        QVERIFY2(metrics.error.isEmpty(), qPrintable(metrics.error));
        // The families of the sky are left out altogether: a 0 would look like a measured value to
        // whoever reads the metrics.
        QVERIFY(!metrics.samples.contains("noxel_zenitor_sky_quality_mpsas"));
        QVERIFY(!metrics.samples.contains("noxel_zenitor_clear_sky_factor"));
        QCOMPARE(metric(metrics, "noxel_zenitor_history_readings"), 0.0);
        QVERIFY(metric(metrics, "noxel_zenitor_failed_exchanges_total") >= 1);
    }
};

// Written out instead of using a QTEST_MAIN macro, because two test classes share one program and
// the network must be set up before the application object.
int main(int argc, char **argv)
{
    // Discovery's port is the protocol's own, 32227, and every monitor of a
    // test run at the same time binds it too: as root the test has a
    // network, and so a port 32227, of its own. Before any thread exists.
    QTemporaryDir names;
    enterPrivateNetwork(names.path().toStdString());
    // Needed before the tests: the monitor's QProcess and the waits of Qt Test work with its event
    // loop.
    QCoreApplication app(argc, argv);
    // Its station lives until the end of main, so that monitor keeps running beside the one
    // SilentMeterTest starts, and is ended while the application object still exists.
    AlpacaTest alpaca;
    SilentMeterTest silent;
    // A single | evaluates both sides, where || would skip a test class after a failure in the
    // other. qExec returns 0 on success, so the exit code is 0 only when both passed.
    return QTest::qExec(&alpaca, argc, argv) | QTest::qExec(&silent, argc, argv);
}

#include "tst_alpaca.moc"
