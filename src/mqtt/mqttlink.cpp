#include "mqttlink.h"

#include "clocks.h"
#include "commandline.h"
#include "homeassistant.h"
#include "machineidentity.h"

#include <mosquitto.h>

#ifdef _WIN32
#include <process.h> // getpid
#else
#include <unistd.h> // getpid
#endif

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

constexpr int kFirstReconnectS = 1;
constexpr int kLongestReconnectS = 30;
// How long the follower waits on the board before it looks whether it is
// being stopped.
constexpr int kBoardWaitMs = 1000;
constexpr std::uint16_t kMqttPort = 1883;

// MQTT carries a password of up to 65535 bytes; a password file is read no
// further than that, so a huge file with no line end is refused instead of
// filling memory.
constexpr std::size_t kLongestPassword = 65535;

// Why a password file that exists is no file to read a password from: a
// named pipe with no writer would hold the start without a word, a device
// never ends. "" for a regular file (or a link to one).
std::string whyNotAPasswordFile(const std::string &name)
{
    std::error_code error;
    switch (std::filesystem::status(name, error).type()) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
        return {};
    case std::filesystem::file_type::fifo:
        return "it is a named pipe (FIFO), not a regular file";
    case std::filesystem::file_type::directory:
        return "it is a folder, not a regular file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return "it is a device, not a regular file";
    default:
        return "it is not a regular file";
    }
}

// The first line of the file (a CR before its LF dropped), or none with the
// reason in `problem`.
std::optional<std::string> readPasswordFile(const std::string &name, std::string &problem)
{
    problem = "cannot read the MQTT password from " + name;
    if (const std::string why = whyNotAPasswordFile(name); !why.empty()) {
        problem += ": " + why;
        return std::nullopt;
    }
    std::ifstream file(name, std::ios::binary);
    const std::string tooLong = problem + ": its first line is longer than "
                                + std::to_string(kLongestPassword) + " bytes, the most MQTT carries";
    std::string line;
    bool readAny = false;
    char c = 0;
    while (file.get(c)) {
        readAny = true;
        if (c == '\n')
            break;
        if (line.size() > kLongestPassword) { // room for the CR, and one more is no password
            problem = tooLong;
            return std::nullopt;
        }
        line += c;
    }
    if (!readAny || file.bad())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > kLongestPassword) {
        problem = tooLong;
        return std::nullopt;
    }
    problem.clear();
    return line;
}

// The library's global set-up, once for the process, undone at its end.
struct MosquittoLibrary
{
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

} // namespace

std::optional<MqttSettings> mqttSettings(const CommandLineOptions &options,
                                         const std::optional<std::string> &environmentPassword,
                                         std::string &problem)
{
    MqttSettings settings;
    const std::optional<HostAndPort> broker = parseHostAndPort(options.mqtt.value_or(""), kMqttPort);
    if (!broker) {
        problem = "bad --mqtt value \"" + options.mqtt.value_or("")
                  + "\" (expected HOST, HOST:PORT or [IPV6]:PORT)";
        return std::nullopt;
    }
    settings.broker = *broker;
    settings.user = options.mqttUser;
    if (options.mqttPasswordFile) {
        std::optional<std::string> password = readPasswordFile(*options.mqttPasswordFile, problem);
        if (!password)
            return std::nullopt;
        settings.password = std::move(password);
    } else {
        settings.password = environmentPassword;
    }
    if (settings.password && !settings.user) {
        problem = "an MQTT password needs --mqtt-user";
        return std::nullopt;
    }
    settings.nodeId = mqttNodeId(computerName());
    return settings;
}

struct MqttLink::Impl
{
    Impl(SnapshotBoard &b, MqttSettings s) : board(b), settings(std::move(s)) {}

    ~Impl()
    {
        // The board's wait ends within kBoardWaitMs; stopping the board's
        // waits would end the server's too.
        // A look-up under way at the end holds the end until the name
        // servers give up; the window has gone by then.
        stopping = true;
        if (follower.joinable())
            follower.join();
        if (!client)
            return;
        if (!loopStarted) {
            mosquitto_destroy(client);
            return;
        }
        // A goodbye: the will is only for a connection that breaks. The
        // library's thread ends by itself only once a disconnect is under
        // way; without one (the link went meanwhile) it is stopped.
        bool sayingGoodbye = false;
        if (connected) {
            publish({availabilityTopic(settings.nodeId), "offline", true});
            sayingGoodbye = mosquitto_disconnect(client) == MOSQ_ERR_SUCCESS;
        }
        mosquitto_loop_stop(client, !sayingGoodbye);
        mosquitto_destroy(client);
    }

    std::string start()
    {
        static MosquittoLibrary library;
        const std::string clientId = settings.nodeId + "_" + std::to_string(getpid());
        client = mosquitto_new(clientId.c_str(), true, this);
        if (!client)
            return std::string("cannot set up MQTT: ") + std::strerror(errno);
        const std::string availability = availabilityTopic(settings.nodeId);
        const int willSet = mosquitto_will_set(client, availability.c_str(), 7, "offline", 1, true);
        if (willSet != MOSQ_ERR_SUCCESS)
            return std::string("cannot set up MQTT's will: ") + mosquitto_strerror(willSet);
        if (settings.user) {
            const int userSet = mosquitto_username_pw_set(
                client, settings.user->c_str(), settings.password ? settings.password->c_str() : nullptr);
            if (userSet != MOSQ_ERR_SUCCESS)
                return std::string("cannot set the MQTT user: ") + mosquitto_strerror(userSet);
        }
        const int delaySet =
            mosquitto_reconnect_delay_set(client, kFirstReconnectS, kLongestReconnectS, true);
        if (delaySet != MOSQ_ERR_SUCCESS)
            return std::string("cannot set MQTT's reconnection pause: ") + mosquitto_strerror(delaySet);
        mosquitto_connect_callback_set(client, &Impl::onConnect);
        mosquitto_disconnect_callback_set(client, &Impl::onDisconnect);
        mosquitto_message_callback_set(client, &Impl::onMessage);
        // The library looks the broker's name up inside the connect call,
        // as long as the name servers take: on the follower's thread, never
        // the window's.
        follower = std::thread([this] {
            if (connect())
                follow();
        });
        return {};
    }

    // A refused or unresolvable first attempt is retried by the loop like
    // any lost connection; the note says why meanwhile. False when the
    // library's loop cannot run at all (the note says so).
    bool connect()
    {
        const int connecting = mosquitto_connect_async(client, settings.broker.host.c_str(),
                                                       settings.broker.port, settings.keepAliveS);
        if (connecting != MOSQ_ERR_SUCCESS)
            setProblem(unreachable() + ": " + mosquitto_strerror(connecting));
        const int started = mosquitto_loop_start(client);
        if (started != MOSQ_ERR_SUCCESS) {
            setProblem(std::string("cannot start MQTT: ") + mosquitto_strerror(started));
            return false;
        }
        loopStarted = true;
        return true;
    }

    // A publish that fails shows in the note until one goes through; a
    // connection lost meanwhile has its own note.
    void publish(const MqttMessage &message)
    {
        const int published = mosquitto_publish(client, nullptr, message.topic.c_str(),
                                                static_cast<int>(message.payload.size()),
                                                message.payload.data(), 1, message.retain);
        if (published == MOSQ_ERR_SUCCESS) {
            if (publishFailed.exchange(false))
                setProblem({});
        } else if (published != MOSQ_ERR_NO_CONN) {
            publishFailed = true;
            setProblem("MQTT broker " + describeHostAndPort(settings.broker) + ": cannot publish "
                       + message.topic + ": " + mosquitto_strerror(published));
        }
    }

    // Everything a fresh Home Assistant needs: availability, discovery and
    // the newest state.
    void announce()
    {
        publish({availabilityTopic(settings.nodeId), "online", true});
        for (const MqttMessage &message : discoveryMessages(settings.nodeId))
            publish(message);
        publishState(*board.latest());
    }

    void publishState(const SkySnapshot &sky)
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (connected)
            publish(stateMessage(settings.nodeId, sky, steadyNowMs()));
    }

    void follow()
    {
        std::uint64_t seen = board.latest()->sequence;
        while (!stopping) {
            const std::shared_ptr<const SkySnapshot> sky = board.waitBeyond(seen, kBoardWaitMs);
            if (stopping || sky->sequence == seen)
                continue;
            seen = sky->sequence;
            publishState(*sky);
        }
    }

    static void onConnect(mosquitto *client, void *self, int result)
    {
        auto *impl = static_cast<Impl *>(self);
        impl->refused = result != 0;
        if (result != 0) {
            impl->setProblem(std::string("MQTT broker ") + describeHostAndPort(impl->settings.broker)
                             + " refused: " + mosquitto_connack_string(result));
            return;
        }
        impl->connected = true;
        impl->publishFailed = false;
        // Without it, a Home Assistant that restarts gets no discovery until
        // the next reconnect; the readings still go out.
        const int subscribed = mosquitto_subscribe(client, nullptr, kHomeAssistantStatusTopic, 1);
        impl->setProblem(subscribed == MOSQ_ERR_SUCCESS
                             ? std::string()
                             : "MQTT broker " + describeHostAndPort(impl->settings.broker)
                                   + ": cannot subscribe to " + kHomeAssistantStatusTopic + ": "
                                   + mosquitto_strerror(subscribed));
        impl->announce();
    }

    static void onDisconnect(mosquitto *, void *self, int)
    {
        auto *impl = static_cast<Impl *>(self);
        impl->connected = false;
        // After a refusal the library hangs up; the refusal is the news.
        if (!impl->stopping && !impl->refused)
            impl->setProblem(impl->unreachable());
    }

    // Home Assistant says "online" when it starts: it wants the discovery again.
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *impl = static_cast<Impl *>(self);
        const bool online = message->payloadlen == 6 && std::memcmp(message->payload, "online", 6) == 0;
        if (online && std::strcmp(message->topic, kHomeAssistantStatusTopic) == 0)
            impl->announce();
    }

    std::string unreachable() const
    {
        return "MQTT broker " + describeHostAndPort(settings.broker) + " unreachable";
    }

    void setProblem(std::string text)
    {
        std::lock_guard<std::mutex> lock(problemMutex);
        problemText = std::move(text);
    }

    SnapshotBoard &board;
    const MqttSettings settings;
    mosquitto *client = nullptr;
    std::thread follower;
    std::atomic<bool> stopping{false};
    std::atomic<bool> loopStarted{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> refused{false};
    std::atomic<bool> publishFailed{false};
    std::mutex stateMutex; // one state at a time, in the order of the board
    mutable std::mutex problemMutex;
    std::string problemText;
};

MqttLink::MqttLink(SnapshotBoard &board, MqttSettings settings)
    : impl_(std::make_unique<Impl>(board, std::move(settings)))
{
    impl_->problemText = impl_->unreachable();
}

MqttLink::~MqttLink() = default;

std::string MqttLink::start()
{
    return impl_->start();
}

std::string MqttLink::problem() const
{
    std::lock_guard<std::mutex> lock(impl_->problemMutex);
    return impl_->problemText;
}
