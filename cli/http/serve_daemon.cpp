/*
 * Runs the exporter's listening sockets on libmicrohttpd daemons and swaps those daemons when the
 * TLS settings differ. Each daemon gets the one TServer as the closure of its callbacks, so that
 * object has to outlive them. Accepting, finishing and closing are reported to its connection
 * guard, while requests go to onRequest, whose TRequest is freed here on completion. A swap starts
 * the replacement first, then waits on the server's mutex and its count of suspended connections
 * before the old daemons are stopped.
 */
#include "serve_daemon.h"
#include "connection_guard.h"
#include "plain_on_tls.h"
#include "text.h"
#include "web_config.h"

#include <unistd.h>

#include <iterator>
#include <mutex>
#include <utility>

namespace sensorscope::cli {

namespace {
    void onCompleted(
        void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode)
    {
        auto* request = static_cast<TRequest*>(*state);
        // Read before the delete, since the guard is told afterwards whether the request got past
        // the credentials check. The state can still be null here, which counts as not taken.
        const bool taken = request != nullptr && request->Taken;
        delete request; // NOLINT(cppcoreguidelines-owning-memory)
        *state = nullptr;
        static_cast<TServer*>(cls)->Guard->Answered(
            connection, std::chrono::seconds(IdleTimeoutSeconds), taken);
    }

    void onConnection(
        void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
    {
        TConnectionGuard& guard = *static_cast<TServer*>(cls)->Guard;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // Has to come before the TLS handshake reads anything: it installs the pull function
            // that looks at the first bytes.
            AnswerPlainHttpOnTls(connection);
            guard.Opened(connection, AddressOf(connection));
        } else
            guard.Closed(connection);
    }

    template <class F> MHD_OptionItem callback(MHD_OPTION option, F* function, TServer& server)
    {
        // The option's integer slot carries the function and its pointer slot the closure, which
        // comes back as `cls`.
        return { option, reinterpret_cast<intptr_t>(function), &server }; // NOLINT: the library's
    }
} // namespace

int socketOf(const void* connection)
{
    const MHD_ConnectionInfo* info
        = MHD_get_connection_info(static_cast<MHD_Connection*>(const_cast<void*>(connection)),
            MHD_CONNECTION_INFO_CONNECTION_FD);
    return info == nullptr ? -1 : info->connect_fd;
}

TDaemon startDaemon(int socket, bool ipv6, TServer& server, const TWebState& web)
{
    unsigned flags = static_cast<unsigned>(MHD_USE_EPOLL_INTERNAL_THREAD)
        | static_cast<unsigned>(MHD_ALLOW_SUSPEND_RESUME)
        | (ipv6 ? static_cast<unsigned>(MHD_USE_IPv6) : 0U);
    std::vector<MHD_OptionItem> options {
        { MHD_OPTION_LISTEN_SOCKET, socket, nullptr },
        { MHD_OPTION_THREAD_POOL_SIZE, PoolThreads, nullptr },
        { MHD_OPTION_CONNECTION_LIMIT, AcceptedLimit, nullptr },
        { MHD_OPTION_CONNECTION_TIMEOUT, IdleTimeoutSeconds, nullptr },
        { MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(ConnectionMemory), nullptr },
        callback(MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, server),
        callback(MHD_OPTION_NOTIFY_CONNECTION, &onConnection, server),
        callback(MHD_OPTION_UNESCAPE_CALLBACK, &OnUnescape, server),
        callback(MHD_OPTION_URI_LOG_CALLBACK, &OnRequestLine, server),
    };
    // Declared outside the branch so that the text is still alive when MHD_start_daemon reads it.
    std::string priorities;
    if (const auto& tls = web.Config.Tls) {
        flags |= static_cast<unsigned>(MHD_USE_TLS);
        priorities = TlsPriorities(*tls);
        // The library copies none of these: they live in `web`, which outlives the daemon.
        options.push_back({ MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->Cert.c_str()) });
        options.push_back({ MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->Key.c_str()) });
        options.push_back({ MHD_OPTION_HTTPS_PRIORITIES, 0, priorities.data() });
        if (!tls->ClientCa.empty())
            options.push_back(
                { MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(tls->ClientCa.c_str()) });
    }
    options.push_back({ MHD_OPTION_END, 0, nullptr });
    // The port is 0 because the listening socket in the options is used instead.
    MHD_Daemon* daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &onRequest, &server,
        MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (daemon == nullptr)
        throw EFailure(web.Config.Tls
                ? "cannot serve TLS: the certificate, key or client CA file is not usable"
                : "cannot serve");
    return TDaemon(daemon);
}

void relisten(std::vector<TListener>& listeners, std::vector<TListener>& retired, TServer& server,
    const std::shared_ptr<const TWebState>& web, std::chrono::nanoseconds drain)
{
    std::vector<TListener> old;
    for (TListener& listener : listeners) {
        // A listener with equal TLS settings keeps its daemon, and also its older `Web`, whose
        // certificate texts that daemon points to.
        if (listener.Web->Config.Tls == web->Config.Tls)
            continue;
        // The new daemon listens on a duplicate of the socket before the old one stops
        // accepting: where it cannot start (a certificate that does not load), the old
        // one goes on as it was.
        TListener next { dup(listener.Fd), listener.Bound, listener.Ipv6, web, {} };
        if (next.Fd < 0)
            throw EFailure(Concat({ "cannot listen again on ", listener.Bound }));
        try {
            next.Daemon = startDaemon(next.Fd, next.Ipv6, server, *web);
        } catch (const EFailure&) {
            close(next.Fd);
            throw;
        }
        // Quiescing stops the accepting and hands the descriptor back, so it is closed here; the
        // duplicate keeps the port listening.
        const MHD_socket fd = MHD_quiesce_daemon(listener.Daemon.get());
        if (fd != MHD_INVALID_SOCKET)
            close(fd);
        old.push_back(std::exchange(listener, std::move(next)));
    }
    // Declared after `old`, so it unlocks before the old daemons are destroyed: stopping one joins
    // its threads, and those may need this mutex to finish a request.
    std::unique_lock lock(server.Mutex);
    // The count covers the whole server, new daemons included. With a drain of 11 seconds and one
    // connection still suspended then, every replaced listener moves to `retired`; otherwise they
    // stop on return.
    if (!server.Resumed.wait_for(lock, drain, [&] { return server.Suspended == 0; }))
        std::move(old.begin(), old.end(), std::back_inserter(retired));
}

} // namespace sensorscope::cli
