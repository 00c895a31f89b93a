// The server's listening sockets: the addresses it is given, each opened before serving starts,
// or those systemd passed.
#pragma once

#include <span>
#include <string>
#include <string_view>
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

// A socket listening on each of `addresses` (HOST:PORT, [HOST]:PORT, or :PORT for every address;
// HOST numeric or a name that resolves), in their order. Throws EUsage naming `flag` for an
// address that is no such text or does not resolve, before any socket is opened, and EFailure
// for one that cannot be listened on, having closed those it opened.
std::vector<TListenSocket> ListenOn(
    std::span<const std::string> addresses, std::string_view flag = "--web.listen-address");

// The listening sockets systemd passed to this process (socket activation). Throws EUsage
// where it passed none, or a descriptor that is no listening TCP socket.
std::vector<TListenSocket> SystemdSockets();

} // namespace sensorscope::cli
