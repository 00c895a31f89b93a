/*
 * Turns the addresses given on the command line into listening TCP sockets, or takes over those
 * systemd passed. ListenOn first has parseListen turn every text into a socket address, then
 * listenOn opens, binds and listens on each in the same order. Each descriptor is held by a
 * TListenSocket as soon as it is accepted, so an exception part way closes those already held.
 * SystemdSockets opens nothing: it checks the inherited descriptors and wraps them in the same
 * type, with the address read back from the kernel.
 */
#include "serve_listen.h"

#include "errors.h"
#include "text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace sensorscope::cli {

namespace {
    // Connections the kernel may queue until they are accepted; Linux caps the value at
    // net.core.somaxconn.
    constexpr int ListenBacklog = 1024;

    struct TListenAddress {
        sockaddr_storage Address {};
        socklen_t Length = 0;
        bool DualStack = false; // IPv6's any address, taking IPv4 too
    };

    // HOST:PORT, [HOST]:PORT or :PORT, HOST a numeric address or a name that resolves; as Go's
    // net.Listen, a name is listened on at one of its addresses (its first IPv4 one, else its
    // first), and no host means every address, IPv6 and IPv4 alike where the system has IPv6.
    TListenAddress parseListen(const std::string& text, std::string_view flag)
    {
        // Builds the exception without throwing it, so that each `throw` stays visible where
        // parsing ends. The message leads with the flag and the text as given.
        const auto bad = [&text, flag](std::string_view why) {
            return EUsage(Concat({ flag, " ", text, ": ", why }));
        };
        std::string host;
        std::string_view port;
        if (!text.empty() && text.front() == '[') {
            // For "[::1]:9100" the bracket closes at 4, a colon must follow at 5, the host is the
            // 3 characters from 1 and the port starts at 6. An empty port passes here and is
            // refused below.
            const std::size_t close = text.find(']');
            if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
                throw bad("expected [IPv6 address]:PORT");
            host = text.substr(1, close - 1);
            port = std::string_view(text).substr(close + 2);
            if (host.empty())
                throw bad("expected [IPv6 address]:PORT");
        } else {
            const std::size_t colon = text.rfind(':');
            // The first and the last colon must be the same one: "::1:9100" is refused, since
            // nothing tells where its host ends.
            if (colon == std::string::npos || text.find(':') != colon)
                throw bad("expected HOST:PORT, :PORT or [IPv6 address]:PORT");
            host = text.substr(0, colon);
            port = std::string_view(text).substr(colon + 1);
        }
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars takes no sign or leading space, and the end check refuses a tail as in "80x".
        // 65536 fits the unsigned and fails the range; a number too large for it sets the error. 0
        // is allowed, and leaves the port to the kernel.
        if (port.empty() || error != std::errc() || end != port.data() + port.size()
            || number > 65535)
            throw bad("the port is no number from 0 to 65535");
        TListenAddress address;
        if (host.empty()) {
            // Every address: IPv6's, which takes IPv4 too, where the system has IPv6.
            const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The probe only tells whether an IPv6 socket can be made, and is closed at once; any
            // failure falls back to IPv4.
            if (probe >= 0) {
                close(probe);
                auto& any = reinterpret_cast<sockaddr_in6&>(address.Address);
                any.sin6_family = AF_INET6;
                any.sin6_addr = in6addr_any;
                any.sin6_port = htons(static_cast<std::uint16_t>(number));
                address.Length = sizeof any;
                // Set only for an empty host. "[::]:9100" goes through getaddrinfo below and stays
                // IPv6 only.
                address.DualStack = true;
            } else {
                auto& any = reinterpret_cast<sockaddr_in&>(address.Address);
                any.sin_family = AF_INET;
                any.sin_addr.s_addr = htonl(INADDR_ANY);
                any.sin_port = htons(static_cast<std::uint16_t>(number));
                address.Length = sizeof any;
            }
            return address;
        }
        // The family stays unspecified, so IPv4 and IPv6 addresses are both returned.
        // AI_NUMERICSERV keeps the port from being looked up as a service name.
        addrinfo hints {};
        hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int failure = getaddrinfo(host.c_str(), std::string(port).c_str(), &hints, &found);
        if (failure != 0 || found == nullptr)
            throw bad(Concat({ "the host does not resolve: ",
                failure == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failure) }));
        const addrinfo* chosen = found;
        for (const addrinfo* each = found; each != nullptr; each = each->ai_next) {
            if (each->ai_family == AF_INET) {
                chosen = each;
                break;
            }
        }
        // Copied before the list is freed, since `chosen` points into it.
        std::memcpy(&address.Address, chosen->ai_addr, chosen->ai_addrlen);
        address.Length = chosen->ai_addrlen;
        freeaddrinfo(found);
        return address;
    }

    // The brackets keep the port apart from the address's own colons, and TListenSocket::Ipv6
    // tells the family by them. Any family but AF_INET6 is read as IPv4, so callers pass one of
    // these two.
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
        // Owns the descriptor from here, so that the throw below closes it. The name hides the
        // function socket() for the rest of the scope.
        TListenSocket socket(fd, {});
        const int on = 1;
        // Must come before bind: it lets a restarted server take its port again while old
        // connections linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET6) {
            const int only = address.DualStack ? 0 : 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address.Address), address.Length) != 0
            || listen(fd, ListenBacklog) != 0) {
            // Saved first, since building the message could change errno.
            const int error = errno;
            throw EFailure(Concat({ "cannot listen on ", text, ": ", std::strerror(error) }));
        }
        // The bound address replaces the requested one: for port 0 it carries the port the kernel
        // chose.
        socklen_t length = sizeof address.Address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address.Address), &length);
        const std::string bound = addressText(address.Address);
        return TListenSocket(socket.Release(), bound);
    }

} // namespace

// Takes over `fd`: the caller must not close it afterwards. A negative value stands for no
// descriptor.
TListenSocket::TListenSocket(int fd, std::string bound) noexcept
    : fd_(fd)
    , bound_(std::move(bound))
{ }

TListenSocket::~TListenSocket()
{
    if (fd_ >= 0)
        close(fd_);
}

// The source is left at -1, so its destructor closes nothing and the descriptor has one owner.
TListenSocket::TListenSocket(TListenSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , bound_(std::move(other.bound_))
{ }

TListenSocket& TListenSocket::operator=(TListenSocket&& other) noexcept
{
    // Without this check a move onto itself would close the descriptor and then keep its number.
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

std::vector<TListenSocket> ListenOn(std::span<const std::string> addresses, std::string_view flag)
{
    // Parsed in a loop of its own, so that a mistake in the last address is reported before the
    // first is bound. parsed[i] belongs to addresses[i].
    std::vector<TListenAddress> parsed;
    parsed.reserve(addresses.size());
    for (const std::string& text : addresses)
        parsed.push_back(parseListen(text, flag));
    std::vector<TListenSocket> sockets;
    sockets.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        sockets.push_back(listenOn(addresses[i], parsed[i]));
    return sockets;
}

} // namespace sensorscope::cli

namespace sensorscope::cli {

std::vector<TListenSocket> SystemdSockets()
{
    // sd_listen_fds(3): the sockets are 3, 4, ... for the process LISTEN_PID names, and the
    // variables are not passed on to a child.
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // None for a variable that is unset, empty, out of range or followed by other text, so "3x" is
    // not read as 3.
    const auto number = [](const char* text) -> std::optional<long> {
        if (text == nullptr || *text == '\0')
            return std::nullopt;
        long value = 0;
        const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
        if (error != std::errc() || *end != '\0')
            return std::nullopt;
        return value;
    };
    // Both are read before unsetenv, after which the pointers from getenv may no longer be used.
    const std::optional<long> forPid = number(pid);
    const std::optional<long> count = number(fds);
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    // The pid must match: variables inherited through another process speak of that process's
    // descriptors, not of this one's.
    if (!forPid || *forPid != static_cast<long>(getpid()) || !count || *count <= 0)
        throw EUsage("--web.systemd-socket: no socket was passed by systemd (LISTEN_FDS is not "
                     "set for this process); start the exporter from its .socket unit, or "
                     "listen with --web.listen-address instead");
    constexpr int First = 3; // SD_LISTEN_FDS_START
    std::vector<TListenSocket> sockets;
    // A count of 2 gives descriptors 3 and 4. One that fails a check ends the loop with an
    // exception, which closes those taken before it.
    for (int fd = First; fd < First + static_cast<int>(*count); ++fd) {
        int type = 0;
        int listening = 0;
        socklen_t length = sizeof type;
        sockaddr_storage address {};
        socklen_t addressLength = sizeof address;
        // getsockopt writes `length` back, so it is set again before the second call. SO_TYPE
        // rules out datagram sockets, SO_ACCEPTCONN those not listening, and the family Unix
        // sockets, which are streams too.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM
            || (length = sizeof listening,
                getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0)
            || listening == 0
            || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0
            || (address.ss_family != AF_INET && address.ss_family != AF_INET6))
            throw EUsage(Concat({ "--web.systemd-socket: descriptor ", std::to_string(fd),
                " that systemd passed is no listening TCP socket" }));
        // Descriptors passed across exec come without this flag; it keeps programs started later
        // from inheriting the sockets.
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        sockets.emplace_back(fd, addressText(address));
    }
    return sockets;
}

} // namespace sensorscope::cli
