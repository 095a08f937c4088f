/*
 * Reads the two built alarm sounds back from disk, holds each to the same format, length and
 * loudness, then checks that their samples are not the same.
 */
#include "wavedata.h"

#include <sndfile.h>

#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace {

// The sounds as the build wrote them into the folder the demo runs in.
QString builtSound(const QString &name)
{
    return qEnvironmentVariable("NOXEL_BUILD_DIR") + QStringLiteral("/share/noxel-zenitor/") + name;
}

int peak(const WaveData &wave)
{
    // An empty wave gives 0. Widening to int matters for -32768, whose magnitude 32768 does not
    // fit a short.
    int loudest = 0;
    for (short sample : wave.samples)
        loudest = std::max(loudest, std::abs(int(sample)));
    return loudest;
}

} // namespace

class AlarmSoundsTest : public QObject
{
    Q_OBJECT

private slots:
    void isShortAudiblePcmWave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("cloud") << "cloudalarm.wav";
        QTest::newRow("clear") << "clearalarm.wav";
    }

    void isShortAudiblePcmWave()
    {
        QFETCH(QString, name);
        const std::optional<WaveData> wave = readWave(builtSound(name));
        // A failed check returns from the test here, so the dereferences below never meet an empty
        // optional.
        QVERIFY2(wave, qPrintable(builtSound(name)));
        QCOMPARE(wave->format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QCOMPARE(wave->channels, 1);
        QCOMPARE(wave->sampleRate, 44100);
        QVERIFY(wave->seconds() >= 0.9 && wave->seconds() <= 1.1);
        // Integer division gives 8191, so the loudest sample must reach 8192, a quarter of full
        // scale.
        QVERIFY(peak(*wave) > 32767 / 4);
    }

    void theTwoSoundsDiffer()
    {
        const std::optional<WaveData> cloud = readWave(builtSound(QStringLiteral("cloudalarm.wav")));
        const std::optional<WaveData> clear = readWave(builtSound(QStringLiteral("clearalarm.wav")));
        QVERIFY(cloud && clear);
        QVERIFY(!cloud->samePcm(*clear));
    }
};

QTEST_GUILESS_MAIN(AlarmSoundsTest)
#include "tst_alarmsounds.moc"
