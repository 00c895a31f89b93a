#include "plain_on_tls.h"

#include <gnutls/gnutls.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace sensorscope::cli {

namespace {
    // The transport of each session is the session itself, and its socket is the session's
    // pointer: the pull function changes once the first bytes were a TLS record, so that only
    // the first read pays for the look.
    int socketOf(gnutls_transport_ptr_t transport) noexcept
    {
        return static_cast<int>(reinterpret_cast<std::intptr_t>(
            gnutls_session_get_ptr(static_cast<gnutls_session_t>(transport))));
    }

    ssize_t pull(gnutls_transport_ptr_t transport, void* data, std::size_t size) noexcept
    {
        return recv(socketOf(transport), data, size, 0);
    }

    ssize_t push(gnutls_transport_ptr_t transport, const void* data, std::size_t size) noexcept
    {
        return send(socketOf(transport), data, size, MSG_NOSIGNAL);
    }

    int pullTimeout(gnutls_transport_ptr_t transport, unsigned int ms) noexcept
    {
        pollfd wait { socketOf(transport), POLLIN, 0 };
        const int timeout = ms == GNUTLS_INDEFINITE_TIMEOUT ? -1 : static_cast<int>(ms);
        return poll(&wait, 1, timeout);
    }

    // A TLS record starts with its content type, 20 to 24 (a ClientHello: 22); an HTTP request
    // with a method's capitals and a space. Go's server looks at the same five bytes.
    bool looksLikeHttp(const unsigned char* bytes, ssize_t count) noexcept
    {
        for (ssize_t i = 0; i < count && i < 5; ++i) {
            if (bytes[i] == ' ' && i > 0)
                return true;
            if (bytes[i] < 'A' || bytes[i] > 'Z')
                return false;
        }
        return count > 0;
    }

    ssize_t firstPull(gnutls_transport_ptr_t transport, void* data, std::size_t size) noexcept
    {
        const int fd = socketOf(transport);
        const ssize_t count = recv(fd, data, size, 0);
        if (count <= 0)
            return count; // errno as recv left it: EAGAIN waits for the bytes
        if (looksLikeHttp(static_cast<const unsigned char*>(data), count)) {
            (void)send(fd, PlainHttpOnTlsAnswer.data(), PlainHttpOnTlsAnswer.size(),
                MSG_NOSIGNAL | MSG_DONTWAIT);
            errno = ECONNRESET;
            return -1;
        }
        gnutls_transport_set_pull_function(static_cast<gnutls_session_t>(transport), &pull);
        return count;
    }
} // namespace

void AnswerPlainHttpOnTls(MHD_Connection* connection) noexcept
{
    const MHD_ConnectionInfo* tls
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    const MHD_ConnectionInfo* socket
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (tls == nullptr || tls->tls_session == nullptr || socket == nullptr)
        return;
    auto* session = static_cast<gnutls_session_t>(tls->tls_session);
    gnutls_session_set_ptr(
        session, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket->connect_fd)));
    gnutls_transport_set_ptr(session, session);
    gnutls_transport_set_pull_function(session, &firstPull);
    gnutls_transport_set_pull_timeout_function(session, &pullTimeout);
    gnutls_transport_set_push_function(session, &push);
}

} // namespace sensorscope::cli
