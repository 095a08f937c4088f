/*
 * Runs a private mosquitto process for a test and records the traffic on it. Broker writes its
 * configuration into a temporary folder, starts the process and reports ready once the port takes
 * connections; stopping and starting it again keeps port and configuration. Watcher connects to
 * that port and collects messages on libmosquitto's network thread, while the test thread polls
 * copies of them through waitUntil, so the list between the two is guarded by a mutex.
 */
#pragma once

// A real mosquitto broker on 127.0.0.1 with a configuration of its own (never
// the system's service), and a watching client on libmosquitto that keeps
// every message it receives.

#include "station.h"

#include <mosquitto.h>

#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

struct SeenMessage
{
    // Of use with object payloads only: plain text such as "online" gives an empty object from
    // json().
    QString topic;
    QByteArray payload;
    bool retained = false;
    QJsonObject json() const { return QJsonDocument::fromJson(payload).object(); }
};

inline int freeLoopbackPort()
{
    // Port 0 lets the system choose; the probe gives the port up on return, so that mosquitto can
    // bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits, bounded, until `holds` is true.
inline bool waitUntil(const std::function<bool()> &holds, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (holds())
            return true;
        // Runs the event loop while waiting, so Qt objects on this thread keep working between
        // checks.
        QTest::qWait(50);
    }
    // One last look, for a condition that came true during the final pause; with a timeout of 0 it
    // is the only one.
    return holds();
}

class Broker
{
public:
    // `passwordFile`: a mosquitto_passwd file, or "" for anonymous clients.
    explicit Broker(const QString &passwordFile = {}) : port_(freeLoopbackPort())
    {
        QFile config(folder_.filePath(QStringLiteral("mosquitto.conf")));
        config.open(QIODevice::WriteOnly);
        // Without persistence, retained messages are gone after stop() and start(): what a new
        // Watcher then receives was published since.
        config.write("listener " + QByteArray::number(port_)
                     + " 127.0.0.1\npersistence false\nlog_type none\n");
        // Started by root, mosquitto would become the user "mosquitto", who
        // cannot read this test's private folder.
        if (const passwd *user = getpwuid(getuid()))
            config.write("user " + QByteArray(user->pw_name) + "\n");
        config.write(passwordFile.isEmpty()
                         ? QByteArray("allow_anonymous true\n")
                         : "allow_anonymous false\npassword_file " + passwordFile.toUtf8() + "\n");
        // Flushes the configuration to disk before mosquitto reads it.
        config.close();
        start();
    }
    ~Broker() { stop(); }

    int port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    bool start()
    {
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(QStringLiteral("mosquitto"),
                       {QStringLiteral("-c"), folder_.filePath(QStringLiteral("mosquitto.conf"))});
        // A started process may not be listening yet, hence the second wait for a real connection.
        return process_.waitForStarted(5000) && waitUntil([this] { return accepts(); }, 10000);
    }
    void stop()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }

private:
    bool accepts() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopbackAddress(port_);
        const bool open = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return open;
    }

    QTemporaryDir folder_;
    int port_;
    QProcess process_;
};

// Subscribed to everything on the broker.
class Watcher
{
public:
    explicit Watcher(int port)
    {
        mosquitto_lib_init();
        // A null id has the library make one up, which it allows only with a clean session (true).
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(client_, &Watcher::onMessage);
        // Subscribing here rather than once after connecting renews the subscription on each
        // reconnect, as a clean session forgets it.
        mosquitto_connect_callback_set(client_, [](mosquitto *client, void *, int result) {
            if (result == 0)
                mosquitto_subscribe(client, nullptr, "#", 1);
        });
        mosquitto_connect(client_, "127.0.0.1", port, 30);
        mosquitto_loop_start(client_);
    }
    ~Watcher()
    {
        mosquitto_disconnect(client_);
        // Without force this waits for the network thread to end, which it does only because of
        // the disconnect before it.
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
        mosquitto_lib_cleanup();
    }

    QList<SeenMessage> messages(const QString &topicPattern) const
    {
        // Anchored, so the pattern must match the whole topic, not a part of it.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(topicPattern));
        QMutexLocker lock(&mutex_);
        QList<SeenMessage> out;
        for (const SeenMessage &m : seen_)
            if (pattern.match(m.topic).hasMatch())
                out.append(m);
        return out;
    }
    bool waitFor(const QString &topicPattern, int count, int timeoutMs) const
    {
        // The lock is taken anew for each check, never across the pauses, so messages can arrive
        // meanwhile.
        return waitUntil([&] { return messages(topicPattern).size() >= count; }, timeoutMs);
    }
    void publish(const char *topic, const QByteArray &payload)
    {
        mosquitto_publish(client_, nullptr, topic, int(payload.size()), payload.constData(), 1, false);
    }

private:
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *watcher = static_cast<Watcher *>(self);
        QMutexLocker lock(&watcher->mutex_);
        // Deep copies, since libmosquitto frees the message when the callback returns.
        watcher->seen_.append({QString::fromUtf8(message->topic),
                               QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                               message->retain});
    }

    mosquitto *client_ = nullptr;
    mutable QMutex mutex_;
    QList<SeenMessage> seen_;
};
