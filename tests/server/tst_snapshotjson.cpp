// The snapshot's JSON, written for /state and /events and read back by the
// INDI driver: one table of keys, so every field comes back as it went.

#include "snapshotjson.h"

#include <QtTest>

// Checks that a SkySnapshot survives being turned into JSON text by toJson and read back by
// snapshotFromJson, that the keys and their order stay fixed, and that unusable input gives an
// empty optional. The tests share one filled snapshot, which they send whole, alter in one place
// or compare with a default-constructed one. The metatype declaration lets snapshots be columns of
// Qt Test's data tables.
Q_DECLARE_METATYPE(SkySnapshot)

namespace {

// Every field away from its default, texts with bytes beyond ASCII.
SkySnapshot everyFieldSet()
{
    // A field added to the JSON needs a value other than its default here as well:
    // everyKeyCarriesItsField compares this snapshot's JSON with a default one's and fails on any
    // key whose values are equal.
    SkySnapshot sky;
    sky.hasReading = true;
    sky.reading = 21.37;
    // Needs nearly all the digits of a double, so a writer that rounded it to 0.02 would not bring
    // the same number back.
    sky.csf = 0.019999999999999574;
    sky.readingText = "21,37";
    sky.csfText = "0,02";
    sky.statusLine = "2026-12-17 18:01:02,21,37,0,02";
    // The two escaped bytes are one UTF-8 character; dump() throws on text that is not valid
    // UTF-8.
    sky.portName = "/dev/ttyUSB0 \xc3\xa9";
    sky.portState = "No reply from /dev/ttyUSB0 since 18:01:02: no answer";
    sky.readingProblem = "the meter's last reading was not a number";
    sky.historyCount = 10;
    sky.cloudThresholdText = "2,0";
    sky.clearThresholdText = "19";
    sky.thresholdNotice = "Cloud threshold \"2.5\" counts as 0 here: write 2,5";
    sky.cloudAlarmTicked = true;
    sky.clearAlarmTicked = true;
    sky.csfAboveCloudThreshold = true;
    sky.cloudy = true;
    sky.cloudAlarmCondition = true;
    sky.clear = true;
    // Above 2,147,483,647, so a count squeezed through a signed 32-bit integer would not come
    // back.
    sky.readings = 4'000'000'000ULL;
    sky.failedExchanges = 3;
    sky.logErrors = 2;
    sky.logFailure = "Disk Full";
    sky.logFailingSinceUnixMs = 1'797'000'000'000;
    sky.logNotice = "Readings are not being logged since 18:01:02: Disk Full";
    sky.lastReadingUnixMs = 1'797'000'002'000;
    sky.sequence = 77;
    return sky;
}

std::string wire(const SkySnapshot &sky)
{
    return toJson(sky).dump();
}

} // namespace

class SnapshotJsonTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<SkySnapshot>("sky");
        QTest::newRow("before the first reading") << SkySnapshot{};
        QTest::newRow("every field set") << everyFieldSet();
        SkySnapshot logging = everyFieldSet();
        logging.logFailure.clear();
        logging.logFailingSinceUnixMs = 0;
        logging.logNotice.clear();
        // With clear still true the two flags differ, so reading one back into the other would
        // show; in the row above both are true.
        logging.cloudy = false;
        QTest::newRow("logging, clear") << logging;
    }

    void roundTrip()
    {
        QFETCH(SkySnapshot, sky);
        // Set only so that the check below can tell a field left out of the JSON from one that
        // merely was zero to begin with.
        sky.lastReadingSteadyMs = 123456; // this host's clock: not on the wire
        const std::optional<SkySnapshot> back = snapshotFromJson(nlohmann::json::parse(wire(sky)));
        QVERIFY(back);
        QCOMPARE(back->lastReadingSteadyMs, std::int64_t(0));
        // Compares the JSON text of both, so a difference in any key's value fails the row.
        QCOMPARE(wire(*back), wire(sky));
    }

    // Each key carries a field of its own: set, every one differs from the
    // default, so none is written from another or lost on the way back.
    void everyKeyCarriesItsField()
    {
        const nlohmann::ordered_json set = toJson(everyFieldSet());
        const nlohmann::ordered_json unset = toJson(SkySnapshot{});
        // Equal sizes, together with at() below, which throws for an absent key, mean that both
        // objects have the same keys.
        QCOMPARE(set.size(), unset.size());
        for (const auto &[key, value] : set.items())
            QVERIFY2(value != unset.at(key), key.c_str());
    }

    // The keys as the page, its tests and older drivers know them.
    void keysOnTheWire()
    {
        QStringList keys;
        // ordered_json keeps the order of insertion, so the comparison below fixes the order of
        // the keys too; plain nlohmann::json would sort them by name.
        const nlohmann::ordered_json state = toJson(SkySnapshot{});
        for (const auto &item : state.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"hasReading",
                                    "reading",
                                    "csf",
                                    "readingText",
                                    "csfText",
                                    "status",
                                    "port",
                                    "portState",
                                    "readingProblem",
                                    "historyCount",
                                    "cloudThreshold",
                                    "clearThreshold",
                                    "thresholdNotice",
                                    "cloudAlarmTicked",
                                    "clearAlarmTicked",
                                    "csfAboveCloudThreshold",
                                    "cloudy",
                                    "cloudAlarmCondition",
                                    "clear",
                                    "readings",
                                    "failedExchanges",
                                    "logErrors",
                                    "logFailure",
                                    "logFailingSinceMs",
                                    "logNotice",
                                    "lastReadingMs",
                                    "sequence"}));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not an object") << QByteArray("[1]");
        QTest::newRow("a key every reader needs is missing") << QByteArray("{\"hasReading\":true}");
        nlohmann::json wrongType = toJson(everyFieldSet());
        wrongType["logNotice"] = 5;
        QTest::newRow("an optional key of the wrong type") << QByteArray::fromStdString(wrongType.dump());
        // Starts again from a full object, so that historyCount is the only fault in this row.
        wrongType = toJson(everyFieldSet());
        wrongType["historyCount"] = "ten";
        QTest::newRow("a needed key of the wrong type") << QByteArray::fromStdString(wrongType.dump());
    }

    void refused()
    {
        QFETCH(QByteArray, json);
        // parse() throws on malformed text, so each row has to be valid JSON for the refusal to
        // come from snapshotFromJson.
        QVERIFY(!snapshotFromJson(nlohmann::json::parse(json.toStdString())));
    }

    // A monitor older than the driver sends fewer keys: the others keep
    // their defaults.
    void olderMonitor()
    {
        nlohmann::json state = toJson(everyFieldSet());
        // All four are set in everyFieldSet, so an empty logNotice and a false cloudAlarmCondition
        // below can only be defaults.
        for (const char *key : {"logFailure", "logFailingSinceMs", "logNotice", "cloudAlarmCondition"})
            state.erase(key);
        const std::optional<SkySnapshot> sky = snapshotFromJson(state);
        QVERIFY(sky);
        QVERIFY(sky->logNotice.empty());
        QVERIFY(!sky->cloudAlarmCondition);
        QCOMPARE(sky->reading, 21.37);
    }
};

QTEST_APPLESS_MAIN(SnapshotJsonTest)
#include "tst_snapshotjson.moc"
