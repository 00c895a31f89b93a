// The libmicrohttpd daemons that serve the listening sockets, and their handing on to new ones
// when the TLS settings change.
#pragma once

#include "serve_request.h"
#include "web_access.h"

#include <microhttpd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sensorscope::cli {

inline constexpr unsigned PoolThreads = 2;
// The connections kept (the guard's); the library takes a few more, so that a newcomer is
// accepted for another that waits to give way to it.
inline constexpr unsigned ConnectionLimit = 1000;
inline constexpr unsigned AcceptedLimit = ConnectionLimit + 64;
inline constexpr unsigned IdleTimeoutSeconds = 10;

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
    const char* version, const char* uploadData, std::size_t* uploadSize, void** state);

int socketOf(const void* connection);

struct TDaemonStop {
    void operator()(MHD_Daemon* daemon) const noexcept { MHD_stop_daemon(daemon); }
};
using TDaemon = std::unique_ptr<MHD_Daemon, TDaemonStop>;

// A daemon on `socket` under the TLS settings of `web` (none: plain HTTP).
TDaemon startDaemon(int socket, bool ipv6, TServer& server, const TWebState& web);

struct TListener {
    int Fd = -1; // the daemon's, handed on to the next one
    std::string Bound;
    bool Ipv6 = false;
    std::shared_ptr<const TWebState> Web; // the TLS settings the daemon runs under
    TDaemon Daemon;
};

// TLS switched on or off, or its settings changed: the same sockets are served by new
// daemons, and the old ones end once their scrapes are answered.
// Old daemons that still have a connection suspended after `drain` (a password check
// behind many) go to `retired`, to be stopped at the end: the library cannot stop one
// while a connection is suspended.
void relisten(std::vector<TListener>& listeners, std::vector<TListener>& retired, TServer& server,
    const std::shared_ptr<const TWebState>& web, std::chrono::nanoseconds drain);

} // namespace sensorscope::cli
