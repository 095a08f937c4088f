#pragma once

// The driver as Ekos meets it: noxel-zenitor-indi run the way indiserver
// runs a driver (XML on its standard input and output), bridged by socat to
// a free loopback port, and a client on libindi's own BaseClient.

#include "station.h"

#include <baseclient.h>
#include <basedevice.h>
#include <indipropertylight.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

inline constexpr const char *kDevice = "Noxel Zenitor";

// What the client has seen of one property: its state, and its elements'
// values (numbers, texts and lights as text).
struct SeenProperty
{
    IPState state = IPS_IDLE;
    QMap<QString, QString> elements;
    int updates = 0;
    double number(const char *element) const { return elements.value(QString::fromUtf8(element)).toDouble(); }
};

class WeatherClient : public INDI::BaseClient
{
public:
    SeenProperty property(const char *name) const
    {
        QMutexLocker lock(&mutex_);
        return seen_.value(QString::fromUtf8(name));
    }
    // "STATE elem=value ...", for a failure's message.
    QByteArray describe(const char *name) const
    {
        const SeenProperty p = property(name);
        QString text = QString::fromLatin1(pstateStr(p.state));
        for (auto it = p.elements.cbegin(); it != p.elements.cend(); ++it)
            text += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value();
        return text.toUtf8();
    }
    // Waits, bounded, until `holds` is true of the property.
    bool waitFor(const char *name, const std::function<bool(const SeenProperty &)> &holds,
                 int timeoutMs) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (holds(property(name)))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    bool waitForState(const char *name, IPState state, int timeoutMs) const
    {
        const bool came = waitFor(
            name, [state](const SeenProperty &p) { return p.updates > 0 && p.state == state; }, timeoutMs);
        if (!came)
            std::fprintf(stderr, "%s: %s; values: %s\n", name, describe(name).constData(),
                         describe("MONITOR_READING").constData());
        return came;
    }

    // The driver's messages that hold `text` so far. Read here, on the
    // test's thread: the client's own thread tells of each one while it
    // holds the device.
    int messagesWith(const QString &text)
    {
        int count = 0;
        INDI::BaseDevice device = getDevice(kDevice);
        for (int id = 0; id < messageCount(); ++id)
            if (QString::fromStdString(device.messageQueue(static_cast<std::size_t>(id))).contains(text))
                ++count;
        return count;
    }
    int messageCount() const
    {
        QMutexLocker lock(&mutex_);
        return messages_;
    }

protected:
    void newMessage(INDI::BaseDevice, int messageId) override
    {
        QMutexLocker lock(&mutex_);
        messages_ = std::max(messages_, messageId + 1);
    }
    void newProperty(INDI::Property property) override { record(property); }
    void updateProperty(INDI::Property property) override { record(property); }

private:
    void record(INDI::Property property)
    {
        SeenProperty seen;
        seen.state = property.getState();
        switch (property.getType()) {
        case INDI_NUMBER:
            for (const auto &element : INDI::PropertyNumber(property))
                seen.elements[QString::fromUtf8(element.getName())] =
                    QString::number(element.getValue(), 'g', 10);
            break;
        case INDI_TEXT:
            for (const auto &element : INDI::PropertyText(property))
                seen.elements[QString::fromUtf8(element.getName())] = QString::fromUtf8(element.getText());
            break;
        case INDI_SWITCH:
            for (const auto &element : INDI::PropertySwitch(property))
                seen.elements[QString::fromUtf8(element.getName())] =
                    QString::fromUtf8(element.getStateAsString());
            break;
        case INDI_LIGHT:
            for (const auto &element : INDI::PropertyLight(property))
                seen.elements[QString::fromUtf8(element.getName())] =
                    QString::fromUtf8(element.getStateAsString());
            break;
        default:
            break;
        }
        QMutexLocker lock(&mutex_);
        const QString name = QString::fromUtf8(property.getName());
        seen.updates = seen_.value(name).updates + 1;
        seen_[name] = seen;
    }

    mutable QMutex mutex_;
    QMap<QString, SeenProperty> seen_;
    int messages_ = 0;
};

// A free TCP port on loopback, for socat to listen on.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The driver behind socat, with its INDI configuration in `configFile`, in
// the decimal-comma locale an observer in Germany has; and a client
// connected to it.
class BridgedDriver
{
public:
    explicit BridgedDriver(const QString &configFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("INDICONFIG"), configFile);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        socat_.setProcessEnvironment(environment);
        socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        for (int attempt = 0; attempt < 5 && !client.isServerConnected(); ++attempt) {
            const int port = freeLoopbackPort();
            socat_.start(
                QStringLiteral("socat"),
                {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                 QStringLiteral("EXEC:") + builtProgram(QStringLiteral("src/indi/noxel-zenitor-indi"))});
            if (!socat_.waitForStarted(5000))
                continue;
            client.setServer("127.0.0.1", static_cast<unsigned>(port));
            client.watchDevice(kDevice);
            for (int wait = 0; wait < 50 && socat_.state() == QProcess::Running; ++wait) {
                if (client.connectServer())
                    break;
                QTest::qWait(100);
            }
        }
    }
    ~BridgedDriver()
    {
        client.disconnectServer();
        socat_.terminate();
        if (!socat_.waitForFinished(5000))
            socat_.kill();
        socat_.waitForFinished();
    }

    bool isConnected() const { return client.isServerConnected(); }
    // Once the property has come: the client sends only what it knows.
    void setAddress(const QString &address)
    {
        client.waitFor(
            "MONITOR_ADDRESS", [](const SeenProperty &p) { return p.updates > 0; }, 10000);
        client.sendNewText(kDevice, "MONITOR_ADDRESS", "ADDRESS", address.toUtf8().constData());
    }
    // Connects the device once its CONNECTION property has come.
    bool connectDevice()
    {
        if (!client.waitFor(
                "CONNECTION", [](const SeenProperty &p) { return p.updates > 0; }, 10000))
            return false;
        client.connectDevice(kDevice);
        return client.waitFor(
            "CONNECTION",
            [](const SeenProperty &p) {
                return p.elements.value(QStringLiteral("CONNECT")) == QStringLiteral("On")
                       && p.state == IPS_OK;
            },
            10000);
    }

    WeatherClient client;

private:
    QProcess socat_;
};
