// The sound service through the player program, in a setting of its own for
// every case: on Linux a private audio setup, on Windows Wine's, which has no
// sound device here (a sound that cannot be found or played returns, and
// nothing hangs).
#include "soundplayer.h"

#include <QtTest>

#include <optional>

#ifdef Q_OS_WIN
#include "wavewriter.h"

#include <cmath>
#include <cstdint>
#include <vector>
#else
#include "wavedata.h"
#endif

namespace {

#ifndef Q_OS_WIN
// The theme sounds that the event names resolve to (sound-theme-freedesktop).
const QString kThemeFolder = QStringLiteral("/usr/share/sounds/freedesktop/stereo/");
#endif

struct PlayResult
{
    bool ended = false;
    int exitCode = -1;        // -1 after a crash
    qint64 milliseconds = -1; // as the player program measured play()
    QByteArray errorOutput;
};

#ifdef Q_OS_WIN

// Wine's own audio setup, which has no sound device here: the only one there is.
class AudioSetup
{
public:
    enum class Device { WineWithoutDevice };

    explicit AudioSetup(const QTemporaryDir &) {}

    QString setUp(Device) { return {}; }
    QProcessEnvironment environment() const { return QProcessEnvironment::systemEnvironment(); }
};

#else

// A private audio world: a temporary HOME whose ALSA configuration picks the
// default device, and a private PulseAudio server where one is wanted.
class AudioSetup
{
public:
    enum class Device { Capture, AbsentCard, UnknownType, PacedPulseSink };

    explicit AudioSetup(const QTemporaryDir &root) : root_(root) {}

    ~AudioSetup()
    {
        if (pulse_.state() != QProcess::NotRunning) {
            pulse_.kill();
            pulse_.waitForFinished();
        }
    }

    // Returns what went wrong, or an empty text.
    QString setUp(Device device)
    {
        for (const QString &folder : {home(), runtime()})
            QDir().mkpath(folder);
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!writeAsoundrc(device))
            return QStringLiteral("cannot write .asoundrc");
        if (device == Device::PacedPulseSink)
            return startPulse();
        return {};
    }

    QString capturePath() const { return root_.filePath(QStringLiteral("capture.wav")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime() + QStringLiteral("/pulse"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + pulseSocket());
        env.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("alsa"));
        // Only the installed theme, and only our .asoundrc, whatever the caller's setup.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("ALSA_CONFIG_PATH"));
        return env;
    }

private:
    QString home() const { return root_.filePath(QStringLiteral("home")); }
    QString runtime() const { return root_.filePath(QStringLiteral("run")); }
    QString pulseSocket() const { return root_.filePath(QStringLiteral("run/pulse.sock")); }

    QByteArray defaultDevice(Device device) const
    {
        switch (device) {
        case Device::Capture:
            // Records the samples byte for byte; the null sink does not pace.
            return "type file slave.pcm \"null\" format \"wav\" file \"" + capturePath().toUtf8() + '"';
        case Device::AbsentCard:
            return "type hw card 31";
        case Device::UnknownType:
            return "type nosuchdevicetype";
        case Device::PacedPulseSink:
            return "type pulse";
        }
        return {};
    }

    bool writeAsoundrc(Device device) const
    {
        QFile file(home() + QStringLiteral("/.asoundrc"));
        return file.open(QIODevice::WriteOnly)
               && file.write("pcm.!default { " + defaultDevice(device) + " }\n") > 0;
    }

    // A sound server whose only sink discards the sound at the pace of a real device.
    QString startPulse()
    {
        pulse_.setProcessEnvironment(environment());
        pulse_.setStandardOutputFile(QProcess::nullDevice());
        pulse_.setStandardErrorFile(QProcess::nullDevice());
        pulse_.start(QStringLiteral("pulseaudio"),
                     {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "--load=module-null-sink sink_name=paced",
                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + pulseSocket()});
        if (!pulse_.waitForStarted())
            return QStringLiteral("pulseaudio does not start (scripts/install-deps.sh installs it)");
        QDeadlineTimer ready(30000);
        while (!QFileInfo::exists(pulseSocket())) {
            if (ready.hasExpired() || pulse_.state() == QProcess::NotRunning)
                return QStringLiteral("pulseaudio opens no socket");
            QThread::msleep(20);
        }
        return {};
    }

    const QTemporaryDir &root_;
    QProcess pulse_;
};

#endif

// A world of its own for the player program in a temporary tree: the
// system's audio setup, a working folder, and a copy of the program in bin/
// so that its installed-sound folder is share/noxel-zenitor in the same tree.
class SoundSandbox
{
public:
    using Device = AudioSetup::Device;

    // Returns what went wrong, or an empty text.
    QString setUp(Device device)
    {
        if (!root_.isValid())
            return QStringLiteral("no temporary folder");
        for (const QString &folder : {workFolder(), dataFolder(), bin()})
            QDir().mkpath(folder);
        if (!QFile::copy(QStringLiteral(NOXEL_PLAY_SOUND), player()))
            return QStringLiteral("cannot copy the player program");
        return audio_.setUp(device);
    }

    QString workFolder() const { return root_.filePath(QStringLiteral("work")); }
    QString dataFolder() const { return root_.filePath(QStringLiteral("share/noxel-zenitor")); }
    const AudioSetup &audio() const { return audio_; }

    PlayResult play(const QString &name) const
    {
        QProcess process;
        process.setProcessEnvironment(audio_.environment());
        process.setWorkingDirectory(workFolder());
        process.start(player(), {name});
        PlayResult result;
        // Far beyond any sound here, and beyond the service's own limit: only catches a hang.
        result.ended = process.waitForFinished(120000);
        if (process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        result.milliseconds = process.readAllStandardOutput().trimmed().toLongLong();
        result.errorOutput = process.readAllStandardError();
        return result;
    }

private:
    QString bin() const { return root_.filePath(QStringLiteral("bin")); }
    QString player() const
    {
        return bin() + QLatin1Char('/') + QFileInfo(QStringLiteral(NOXEL_PLAY_SOUND)).fileName();
    }

    QTemporaryDir root_;
    AudioSetup audio_{root_};
};

// The cases in which no sound can be heard: the call returns soon, quietly.
struct QuietCase
{
    const char *row;
    SoundSandbox::Device device;
    const char *name; // the working folder holds alarm.wav, a tone, and noise.wav, not a sound
};

#ifdef Q_OS_WIN

const QuietCase kQuietCases[] = {
    {"no device, event sound", SoundSandbox::Device::WineWithoutDevice, "SystemAsterisk"},
    {"no device, file", SoundSandbox::Device::WineWithoutDevice, "alarm.wav"},
    {"no device, unknown name", SoundSandbox::Device::WineWithoutDevice, "missing-cloudalarm.wav"},
    {"no device, not a sound", SoundSandbox::Device::WineWithoutDevice, "noise.wav"},
    {"no device, empty name", SoundSandbox::Device::WineWithoutDevice, ""},
    {"no device, file in a missing folder", SoundSandbox::Device::WineWithoutDevice,
     "C:\\no\\such\\folder\\clearalarm.wav"},
};

// No libsndfile is built for Windows here: the program's own WAV writer,
// which PlaySound reads, makes the tone.
bool writeTone(const QString &path, double frequency, double seconds)
{
    constexpr std::uint32_t kRate = 44100;
    std::vector<std::int16_t> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * M_PI * frequency * double(i) / kRate)));
    return writeMonoWave(path.toLocal8Bit().toStdString(), kRate, samples);
}

#else

const QuietCase kQuietCases[] = {
    {"absent card, event sound", SoundSandbox::Device::AbsentCard, "bell"},
    {"absent card, file", SoundSandbox::Device::AbsentCard, "alarm.wav"},
    {"absent card, unknown name", SoundSandbox::Device::AbsentCard, "nosuchalarm.wav"},
    {"unknown device type, event sound", SoundSandbox::Device::UnknownType, "bell"},
    {"unknown device type, file", SoundSandbox::Device::UnknownType, "alarm.wav"},
};

// What the service plays for a theme sound file given by its full path.
std::optional<WaveData> captureThemeFile(const QString &event)
{
    SoundSandbox sandbox;
    if (!sandbox.setUp(SoundSandbox::Device::Capture).isEmpty()
        || !sandbox.play(kThemeFolder + event + QStringLiteral(".oga")).ended)
        return std::nullopt;
    return readWave(sandbox.audio().capturePath());
}

#endif

// Where each name is found, and what plays for it: the low tone of the
// working folder's file, the high tone of the program's own folder's, or a
// theme event. A name ending in "/" places a folder of that name.
void addSoundCases()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inWorkFolder"); // a file holding the low tone
    QTest::addColumn<QString>("inOwnFolder");  // a file holding the high tone
    QTest::addColumn<QString>("found");        // "work", "own" or "" for no file
    QTest::addColumn<QString>("played");       // "low", "high" or a theme event
    const auto row = [](const char *tag, const char *name, const char *inWork, const char *inOwn,
                        const char *found, const char *played) {
        QTest::newRow(tag) << QString(name) << QString(inWork) << QString(inOwn) << QString(found)
                           << QString(played);
    };
    row("file in the working folder", "alarm.wav", "alarm.wav", "", "work", "low");
    row("file in the program's own folder", "alarm.wav", "", "alarm.wav", "own", "high");
    row("working folder first", "alarm.wav", "alarm.wav", "alarm.wav", "work", "low");
    row("event sound", "complete", "", "", "", "complete");
    row("event sound before a file", "complete", "complete", "", "work", "complete");
    row("unknown name: default", "nosuchalarm.wav", "", "", "", "bell");
    row("empty name: default", "", "", "", "", "bell");
    row("a folder is no sound", "alarm.wav", "", "alarm.wav/", "", "bell");
}

// A name ending in "/" is a folder of that name, no sound.
bool placeTone(const QString &folder, const QString &fileName, double frequency)
{
    if (fileName.endsWith(QLatin1Char('/')))
        return QDir(folder).mkdir(fileName.chopped(1));
    return fileName.isEmpty() || writeTone(folder + '/' + fileName, frequency, 0.3);
}

} // namespace

Q_DECLARE_METATYPE(SoundSandbox::Device)

class SoundPlayerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifndef Q_OS_WIN
        for (const QString &event : {QStringLiteral("bell"), QStringLiteral("complete")}) {
            const std::optional<WaveData> sound = captureThemeFile(event);
            QVERIFY2(sound && !sound->samples.empty(), qPrintable(event));
            themeSounds_.insert(event, *sound);
        }
#endif
    }

    // The lookup itself, on the system's own files: what the player plays
    // from, also where no sound device can show it (Wine here).
    void findsTheSoundFile_data()
    {
        addSoundCases();
    }

    void findsTheSoundFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, inWorkFolder);
        QFETCH(QString, inOwnFolder);
        QFETCH(QString, found);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir work(root.filePath(QStringLiteral("work")));
        const QDir own(root.filePath(QStringLiteral("own")));
        QVERIFY(QDir().mkpath(work.path()) && QDir().mkpath(own.path()));
        QVERIFY(placeTone(work.path(), inWorkFolder, 440.0) && placeTone(own.path(), inOwnFolder, 880.0));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        const std::string ownFolder = QDir::toNativeSeparators(own.path()).toLocal8Bit().toStdString();
        const std::optional<std::string> file = findSoundFile(name.toLocal8Bit().toStdString(), ownFolder);
        QDir::setCurrent(previous);

        QString wanted;
        if (found == QStringLiteral("work"))
            wanted = name;
        else if (found == QStringLiteral("own"))
            wanted = QDir::toNativeSeparators(own.filePath(name));
        QCOMPARE(file ? QString::fromLocal8Bit(*file) : QString(), wanted);
    }

    // The program's own folder of sounds, from where the executable is.
    void ownSoundFolderBesideTheProgram()
    {
        const QString program = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
        const QString wanted = QDir::toNativeSeparators(program + QStringLiteral("/sounds"));
#else
        const QString wanted = QDir::cleanPath(program + QStringLiteral("/../share/noxel-zenitor"));
#endif
        QCOMPARE(QString::fromLocal8Bit(programSoundFolder()), wanted);
    }

    void playsTheSoundItFinds_data()
    {
        addSoundCases();
    }

    void playsTheSoundItFinds()
    {
#ifdef Q_OS_WIN
        QSKIP("Wine here has no sound device that could record what is played");
#else
        QFETCH(QString, name);
        QFETCH(QString, inWorkFolder);
        QFETCH(QString, inOwnFolder);
        QFETCH(QString, played);

        SoundSandbox sandbox;
        QCOMPARE(sandbox.setUp(SoundSandbox::Device::Capture), QString());
        QVERIFY(placeTone(sandbox.workFolder(), inWorkFolder, 440.0));
        QVERIFY(placeTone(sandbox.dataFolder(), inOwnFolder, 880.0));
        const PlayResult result = sandbox.play(name);
        QVERIFY(result.ended);
        QVERIFY2(result.exitCode == 0, result.errorOutput.constData());

        const std::optional<WaveData> heard = readWave(sandbox.audio().capturePath());
        QVERIFY2(heard && !heard->samples.empty(), "nothing was played");
        std::optional<WaveData> wanted;
        if (played == "low")
            wanted = readWave(sandbox.workFolder() + '/' + inWorkFolder);
        else if (played == "high")
            wanted = readWave(sandbox.dataFolder() + '/' + inOwnFolder);
        else
            wanted = themeSounds_.value(played);
        QVERIFY(wanted);
        QVERIFY(heard->samePcm(*wanted));
#endif
    }

    // Only a paced device shows the wait: the capture sink takes the samples at once.
    void returnsOnlyWhenTheSoundHasEnded()
    {
#ifdef Q_OS_WIN
        QSKIP("Wine here has no sound device that would take the sound at its pace");
#else
        SoundSandbox sandbox;
        QCOMPARE(sandbox.setUp(SoundSandbox::Device::PacedPulseSink), QString());
        const QString file = sandbox.workFolder() + QStringLiteral("/long.wav");
        QVERIFY(writeTone(file, 440.0, 1.0));
        const std::optional<WaveData> tone = readWave(file);
        QVERIFY(tone);

        const PlayResult result = sandbox.play(QStringLiteral("long.wav"));
        QVERIFY(result.ended);
        QVERIFY2(result.exitCode == 0, result.errorOutput.constData());
        QVERIFY2(result.milliseconds >= qint64(1000 * tone->seconds()),
                 qPrintable(QStringLiteral("play() took %1 ms").arg(result.milliseconds)));
#endif
    }

    void withoutDeviceReturnsQuietly_data()
    {
        QTest::addColumn<SoundSandbox::Device>("device");
        QTest::addColumn<QString>("name");

        for (const QuietCase &quiet : kQuietCases)
            QTest::newRow(quiet.row) << quiet.device << QString(quiet.name);
    }

    void withoutDeviceReturnsQuietly()
    {
        QFETCH(SoundSandbox::Device, device);
        QFETCH(QString, name);

        SoundSandbox sandbox;
        QCOMPARE(sandbox.setUp(device), QString());
        QVERIFY(placeTone(sandbox.workFolder(), QStringLiteral("alarm.wav"), 440.0));
        QFile noise(sandbox.workFolder() + QStringLiteral("/noise.wav"));
        QVERIFY(noise.open(QIODevice::WriteOnly) && noise.write("not a sound at all") > 0);
        noise.close();
        const PlayResult result = sandbox.play(name);
        QVERIFY(result.ended);
        QVERIFY2(result.exitCode == 0, result.errorOutput.constData());
        // Generous: without a device nothing waits, but a slow machine may be slow to fail.
        QVERIFY2(result.milliseconds < 10000,
                 qPrintable(QStringLiteral("took %1 ms").arg(result.milliseconds)));
        QCOMPARE(result.errorOutput, QByteArray());
    }

private:
#ifndef Q_OS_WIN
    QHash<QString, WaveData> themeSounds_; // as played from the theme's files
#endif
};

QTEST_GUILESS_MAIN(SoundPlayerTest)
#include "tst_soundplayer.moc"
