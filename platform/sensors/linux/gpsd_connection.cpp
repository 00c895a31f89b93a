#include "gpsd_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace System::Sensors::Linux::Gpsd {

namespace {
    constexpr std::uint16_t GpsdPort = 2947;

    int millisecondsUntil(TClock::time_point deadline)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    // Whether `events` arrive on `fd` before `deadline`. Once it has passed, never: a peer that
    // keeps sending must not stretch a wait beyond its bound.
    bool waitFor(int fd, short events, TClock::time_point deadline)
    {
        for (;;) {
            if (TClock::now() >= deadline)
                return false;
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, millisecondsUntil(deadline));
            if (n > 0)
                return true;
            if (n == 0 || errno != EINTR)
                return false;
        }
    }

    bool connectSucceeded(int fd)
    {
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
} // namespace

void TLineBuffer::Feed(std::string_view bytes, const TLineHandler& onLine)
{
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!overlong_)
            append(piece);
        if (end == std::string_view::npos)
            return;
        if (!overlong_)
            onLine(pending_);
        pending_.clear();
        overlong_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void TLineBuffer::Clear() noexcept
{
    pending_.clear();
    overlong_ = false;
}

void TLineBuffer::append(std::string_view piece)
{
    if (pending_.size() + piece.size() > MaxLine) {
        pending_.clear();
        overlong_ = true;
        return;
    }
    pending_.append(piece);
}

int DialGpsd()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(GpsdPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TConnection TConnection::Start(const TGpsdConnector& connect)
{
    return TConnection(connect());
}

TConnection TConnection::Open(const TGpsdConnector& connect, TClock::duration timeout)
{
    TConnection connection = Start(connect);
    if (connection
        && !(waitFor(connection.fd_, POLLOUT, TClock::now() + timeout)
            && connectSucceeded(connection.fd_)))
        connection.Close();
    return connection;
}

TConnection::TConnection(TConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , lines_(std::move(other.lines_))
{ }

TConnection& TConnection::operator=(TConnection&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        lines_ = std::move(other.lines_);
    }
    return *this;
}

TConnection::~TConnection()
{
    Close();
}

void TConnection::Close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    lines_.Clear();
}

TConnect TConnection::State() const
{
    pollfd p { fd_, POLLOUT, 0 };
    const int n = ::poll(&p, 1, 0);
    if (n == 0 || (n < 0 && errno == EINTR))
        return TConnect::Pending;
    return n > 0 && connectSucceeded(fd_) ? TConnect::Connected : TConnect::Failed;
}

bool TConnection::Send(std::string_view text, TClock::time_point deadline)
{
    while (!text.empty()) {
        const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd_, POLLOUT, deadline))
            return false;
    }
    return true;
}

TReceived TConnection::Receive(const TLineHandler& onLine)
{
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        const auto size = static_cast<std::size_t>(n);
        lines_.Feed({ chunk, size }, onLine);
        return { TRecv::Data, size };
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return { TRecv::Nothing, 0 };
    return { TRecv::Closed, 0 };
}

bool TConnection::ReceiveUntil(
    TClock::time_point deadline, const TLineHandler& onLine, const std::function<bool()>& done)
{
    while (!done()) {
        if (!waitFor(fd_, POLLIN, deadline))
            return true;
        if (Receive(onLine).Status == TRecv::Closed)
            return false;
    }
    return true;
}

} // namespace System::Sensors::Linux::Gpsd
