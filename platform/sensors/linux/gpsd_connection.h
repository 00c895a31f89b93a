// A connection to gpsd: a non-blocking socket and the lines it brings. Every wait on it has a
// deadline that a peer which keeps sending cannot stretch.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace System::Sensors::Linux {

// Starts a connection to gpsd: a non-blocking socket, connected or with its connection under
// way, or -1 where none can be started. The default dials 127.0.0.1:2947; tests and fuzzers
// hand out ends of socket pairs.
using TGpsdConnector = std::function<int()>;

namespace Gpsd {

    using TClock = std::chrono::steady_clock;

    // gpsd's longest reports (SKY with many satellites) stay far below this; anything longer
    // is not gpsd and is dropped up to its end.
    inline constexpr std::size_t MaxLine = std::size_t { 64 } * 1024;

    using TLineHandler = std::function<void(std::string_view line)>;

    // Splits a byte stream into lines, dropping any line longer than MaxLine.
    class TLineBuffer {
    public:
        void Feed(std::string_view bytes, const TLineHandler& onLine);
        void Clear() noexcept;

    private:
        void append(std::string_view piece);

        std::string pending_;
        bool overlong_ = false;
    };

    // Starts a non-blocking connection to gpsd on the loopback address: the default connector.
    int DialGpsd();

    enum class TConnect : std::uint8_t { Connected, Pending, Failed };
    enum class TRecv : std::uint8_t { Data, Nothing, Closed };

    struct TReceived {
        TRecv Status = TRecv::Nothing;
        std::size_t Bytes = 0;
    };

    class TConnection {
    public:
        TConnection() = default;
        // The connection `connect` starts, not waited for: see State().
        static TConnection Start(const TGpsdConnector& connect);
        // The connection `connect` starts, once made within `timeout`; none otherwise.
        static TConnection Open(const TGpsdConnector& connect, TClock::duration timeout);

        TConnection(TConnection&& other) noexcept;
        TConnection& operator=(TConnection&& other) noexcept;
        ~TConnection();
        TConnection(const TConnection&) = delete;
        TConnection& operator=(const TConnection&) = delete;

        [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
        // Hangs up, and forgets the line it was in the middle of.
        void Close() noexcept;

        // How a started connection stands now, without waiting.
        [[nodiscard]] TConnect State() const;
        // False when the peer is gone or takes no more before `deadline`.
        bool Send(std::string_view text, TClock::time_point deadline);
        // Reads what has arrived, without waiting, and hands on each line it completes.
        TReceived Receive(const TLineHandler& onLine);
        // Reads lines until `done` holds, checked after each read, or `deadline` passes. False
        // when the peer has gone.
        bool ReceiveUntil(TClock::time_point deadline, const TLineHandler& onLine,
            const std::function<bool()>& done);

    private:
        explicit TConnection(int fd) noexcept
            : fd_(fd)
        { }

        int fd_ = -1;
        TLineBuffer lines_;
    };

} // namespace Gpsd

} // namespace System::Sensors::Linux
