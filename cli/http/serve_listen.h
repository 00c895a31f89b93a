// The server's listening sockets: the addresses of --listen, each opened before serving starts.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sensorscope::cli {

// A listening TCP socket, closed with the object unless handed on.
class TListenSocket {
public:
    TListenSocket(int fd, std::string bound) noexcept;
    ~TListenSocket();
    TListenSocket(TListenSocket&& other) noexcept;
    TListenSocket& operator=(TListenSocket&& other) noexcept;
    TListenSocket(const TListenSocket&) = delete;
    TListenSocket& operator=(const TListenSocket&) = delete;

    [[nodiscard]] int Fd() const noexcept { return fd_; }
    // The address with the port the kernel gave: "127.0.0.1:10109", "[::1]:10109".
    [[nodiscard]] const std::string& Bound() const noexcept { return bound_; }
    [[nodiscard]] bool Ipv6() const noexcept { return !bound_.empty() && bound_.front() == '['; }
    // The descriptor, from now on the caller's to close.
    int Release() noexcept;

private:
    int fd_;
    std::string bound_;
};

// A socket listening on each of `addresses` (ADDR:PORT with a numeric IPv4 address, or
// [ADDR]:PORT with a numeric IPv6 one), in their order. Throws EUsage for an address that is no
// such text, before any socket is opened, and EFailure for one that cannot be listened on,
// having closed those it opened.
std::vector<TListenSocket> ListenOn(std::span<const std::string> addresses);

} // namespace sensorscope::cli
