// gpsd replaying receiver logs through gpsfake, on 127.0.0.1:2947, for the tests of the
// location sources and of the window.
#pragma once

#include "child_process.h"

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace sensorscope::testing {

inline const std::string Gpsfake = "/usr/bin/gpsfake";
inline const std::string GpsdLogDir = std::string(SENSORSCOPE_TEST_DATA) + "/gpsd/";

// How many devices gpsd lists to a client that only asks, without opening any.
inline int listedDevices(std::string* reply = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(2947);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int count = -1;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, "?DEVICES;\n", 10, MSG_NOSIGNAL) == 10) {
        std::string text;
        char chunk[4096];
        ssize_t n = 0;
        while (text.find("\"DEVICES\"") == std::string::npos
            && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        if (reply)
            *reply = text.empty() ? "(nothing)" : text.substr(0, 300);
        const std::size_t at = text.find("\"DEVICES\"");
        if (at != std::string::npos) {
            const std::string rest = text.substr(at, text.find('\n', at) - at);
            count = 0;
            for (std::size_t p = rest.find("\"path\""); p != std::string::npos;
                 p = rest.find("\"path\"", p + 1))
                ++count;
        }
    } else if (reply)
        *reply = "(no connection)";
    ::close(fd);
    return count;
}

// gpsfake replaying `logs`, each on a pseudo-terminal of its own. With `openAtOnce`, gpsd opens
// them before any client asks, as a gpsd started with -n does.
class TGpsfake {
public:
    TGpsfake(const std::vector<std::string>& logs, bool openAtOnce)
        : tmpdir_(makeTmpdir())
        , process_(arguments(logs, openAtOnce), false, { "TMPDIR=" + tmpdir_ })
    { }
    ~TGpsfake()
    {
        process_.End();
        std::error_code ignored;
        std::filesystem::remove_all(tmpdir_, ignored);
    }
    TGpsfake(const TGpsfake&) = delete;
    TGpsfake& operator=(const TGpsfake&) = delete;

    [[nodiscard]] bool Started() const { return process_.Started(); }

private:
    // gpsfake names gpsd's control socket after its own process id in TMPDIR, and takes a
    // stale socket of that name, left by a gpsd that was killed, for a live one.
    static std::string makeTmpdir()
    {
        std::string pattern = "/tmp/sensorscope-gpsfake-XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : "/tmp";
    }
    static std::vector<std::string> arguments(const std::vector<std::string>& logs, bool openAtOnce)
    {
        std::vector<std::string> argv { Gpsfake, "-q", "-P", "2947", "-c", "0.05" };
        if (openAtOnce)
            argv.emplace_back("-n");
        for (const auto& log : logs)
            argv.push_back(GpsdLogDir + log);
        return argv;
    }

    std::string tmpdir_;
    TChildProcess process_;
};

// Starts gpsfake and waits until gpsd lists every log's device. Empty when it did; otherwise
// what went wrong. On a loaded machine gpsfake now and then hands gpsd its devices before gpsd
// listens on its control socket, and they never arrive; such a start is tried again.
inline std::string StartGpsfake(std::unique_ptr<TGpsfake>& gpsfake,
    const std::vector<std::string>& logs, bool openAtOnce = true)
{
    const int expected = static_cast<int>(logs.size());
    std::string reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        gpsfake = std::make_unique<TGpsfake>(logs, openAtOnce);
        if (!gpsfake->Started())
            return "gpsfake did not start";
        if (WaitUntil([&] { return listedDevices(&reply) == expected; }, std::chrono::seconds(10)))
            return {};
        gpsfake.reset();
    }
    return "gpsd did not list the devices; its last answer: " + reply;
}

} // namespace sensorscope::testing
