#include "serve_listen.h"

#include "errors.h"
#include "text.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace sensorscope::cli {

namespace {
    constexpr int ListenBacklog = 1024;

    struct TListenAddress {
        sockaddr_storage Address {};
        socklen_t Length = 0;
    };

    // ADDR:PORT with a numeric IPv4 address, or [ADDR]:PORT with a numeric IPv6 one.
    TListenAddress parseListen(const std::string& text)
    {
        const auto bad = [&text](std::string_view why) {
            return EUsage(Concat({ "--listen ", text, ": ", why }));
        };
        std::string host;
        std::string_view port;
        if (!text.empty() && text.front() == '[') {
            const std::size_t close = text.find(']');
            if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
                throw bad("expected [IPv6 address]:PORT");
            host = text.substr(1, close - 1);
            port = std::string_view(text).substr(close + 2);
        } else {
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || text.find(':') != colon)
                throw bad("expected ADDRESS:PORT, or [IPv6 address]:PORT");
            host = text.substr(0, colon);
            port = std::string_view(text).substr(colon + 1);
        }
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size()
            || number > 65535)
            throw bad("the port is no number from 0 to 65535");
        addrinfo hints {};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (host.empty()
            || getaddrinfo(host.c_str(), std::string(port).c_str(), &hints, &found) != 0
            || found == nullptr)
            throw bad("the address is no numeric IPv4 or IPv6 address");
        TListenAddress address;
        std::memcpy(&address.Address, found->ai_addr, found->ai_addrlen);
        address.Length = found->ai_addrlen;
        freeaddrinfo(found);
        return address;
    }

    std::string addressText(const sockaddr_storage& address)
    {
        char host[INET6_ADDRSTRLEN] {};
        unsigned port = 0;
        if (address.ss_family == AF_INET6) {
            const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
            inet_ntop(AF_INET6, &a.sin6_addr, host, sizeof host);
            port = ntohs(a.sin6_port);
            return Concat({ "[", host, "]:", std::to_string(port) });
        }
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
        port = ntohs(a.sin_port);
        return Concat({ host, ":", std::to_string(port) });
    }

    // The descriptor until it is listening, closed by `socket` then.
    TListenSocket listenOn(const std::string& text, TListenAddress address)
    {
        const int family = address.Address.ss_family;
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw EFailure(Concat({ "cannot listen on ", text, ": ", std::strerror(errno) }));
        TListenSocket socket(fd, {});
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address.Address), address.Length) != 0
            || listen(fd, ListenBacklog) != 0) {
            const int error = errno;
            throw EFailure(Concat({ "cannot listen on ", text, ": ", std::strerror(error) }));
        }
        socklen_t length = sizeof address.Address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address.Address), &length);
        const std::string bound = addressText(address.Address);
        return TListenSocket(socket.Release(), bound);
    }

} // namespace

TListenSocket::TListenSocket(int fd, std::string bound) noexcept
    : fd_(fd)
    , bound_(std::move(bound))
{ }

TListenSocket::~TListenSocket()
{
    if (fd_ >= 0)
        close(fd_);
}

TListenSocket::TListenSocket(TListenSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , bound_(std::move(other.bound_))
{ }

TListenSocket& TListenSocket::operator=(TListenSocket&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        bound_ = std::move(other.bound_);
    }
    return *this;
}

int TListenSocket::Release() noexcept
{
    return std::exchange(fd_, -1);
}

std::vector<TListenSocket> ListenOn(std::span<const std::string> addresses)
{
    std::vector<TListenAddress> parsed;
    parsed.reserve(addresses.size());
    for (const std::string& text : addresses)
        parsed.push_back(parseListen(text));
    std::vector<TListenSocket> sockets;
    sockets.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        sockets.push_back(listenOn(addresses[i], parsed[i]));
    return sockets;
}

} // namespace sensorscope::cli
