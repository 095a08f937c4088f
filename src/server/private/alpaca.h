#pragma once

#include "httpreply.h"
#include "json.h"
#include "skysnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A request as the Alpaca layer sees it: method, path and the parameters of
// query and form body, names as sent.
struct AlpacaRequest
{
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string clientAddress = std::string(); // the address the request came from, as numbers
};

// What the management description and the device IDs are built from.
struct AlpacaIdentity
{
    std::string location;
    std::string uniqueSeed; // same from run to run on one station
};

// The Management API and the two devices, number 0 each: an
// ObservingConditions that has the sky quality and a SafetyMonitor. Every
// call may come from any server thread; the sky comes from the snapshot
// passed in. Whether a device is connected is each client's own (its
// address and ClientID): one program that disconnects, as imaging software
// does when it closes, changes nothing for the roof controller beside it.
class AlpacaDevices
{
public:
    explicit AlpacaDevices(AlpacaIdentity identity);

    // Whether this path is for the Alpaca layer at all.
    static bool handles(const std::string &path);

    HttpReply handle(const AlpacaRequest &request, const SkySnapshot &sky, std::int64_t nowSteadyMs,
                     std::int64_t nowUnixMs);

    std::string uniqueId(int device) const;

private:
    enum Device { Conditions = 0, Safety = 1 };
    struct Call;

    HttpReply management(const Call &call) const;
    HttpReply device(Call &call, Device which, const std::string &member);
    std::optional<HttpReply> common(Call &call, Device which, const std::string &member);
    HttpReply conditions(Call &call, const std::string &member);
    HttpReply safety(Call &call, const std::string &member);
    Json deviceState(Device which, const Call &call) const;
    bool isConnected(const Call &call, Device which);
    void setConnected(const Call &call, Device which, bool connected);

    struct ClientState
    {
        std::array<bool, 2> connected{};
        std::uint64_t lastCall = 0;
    };
    // Clients beyond it (a scan of ClientIDs) make room by forgetting the
    // one that called least recently.
    static constexpr std::size_t kMostClients = 256;

    AlpacaIdentity identity_;
    std::mutex clientsMutex_;
    std::map<std::string, ClientState> clients_;
    std::uint64_t calls_ = 0;
    std::atomic<std::uint32_t> serverTransaction_{0};
};

// What a discovery query is answered with: the port of the HTTP server.
std::string alpacaDiscoveryReply(int httpPort);
