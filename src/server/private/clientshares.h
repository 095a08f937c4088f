#pragma once

#include <map>
#include <mutex>
#include <string>

// How many connections each client address has on the server's workers at
// once, so that one host on the LAN (a scanner, a program gone wrong, a
// slowloris) can hold no more than its share and the others are still
// served. A connection parked between kept-alive requests holds no share.
class ClientShares
{
public:
    explicit ClientShares(int mostPerClient) : mostPerClient_(mostPerClient) {}
    ClientShares(const ClientShares &) = delete;
    ClientShares &operator=(const ClientShares &) = delete;

    // One of an address's connections, for as long as it lives; none
    // (false) when the address already holds its most.
    class Share
    {
    public:
        Share() = default;
        Share(Share &&other) noexcept : owner_(other.owner_), address_(std::move(other.address_))
        {
            other.owner_ = nullptr;
        }
        Share &operator=(Share &&) = delete;
        ~Share()
        {
            if (owner_)
                owner_->release(address_);
        }
        explicit operator bool() const { return owner_ != nullptr; }

    private:
        friend class ClientShares;
        Share(ClientShares *owner, std::string address) : owner_(owner), address_(std::move(address)) {}
        ClientShares *owner_ = nullptr;
        std::string address_;
    };

    Share take(const std::string &address);

private:
    void release(const std::string &address);

    const int mostPerClient_;
    std::mutex mutex_;
    std::map<std::string, int> held_;
};
