// The sockets serve listens on, made before the server starts so that it can say where.
#pragma once

#include <string>

namespace sensorscope::cli {

struct TSocket {
    int Fd = -1;
    std::string Bound; // the address with the port the kernel gave
};

// A socket listening on ADDR:PORT (numeric IPv4) or [ADDR]:PORT (numeric IPv6). Throws EUsage
// for a bad address, EFailure where it cannot listen.
TSocket ListenOn(const std::string& address);

} // namespace sensorscope::cli
