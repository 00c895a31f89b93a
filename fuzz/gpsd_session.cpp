// A whole session of the gpsd source with a peer that sends what the input says: the source
// opens its watch, the peer's bytes arrive in chunks with a Poll after each, the sensors listed
// are read, each from a connection that answers with the same bytes, and the peer hangs up.
// Whatever the bytes and however they are cut, the source lists at most Gpsd::MaxDevices sensors,
// once each and in path order, exactly those that the bytes so far list; a reading is a plausible
// position or a failure with a reason; the hang-up takes the devices; and nothing waits for a
// timeout, since every connection ends or has its bytes waiting.
#include "fuzz_check.h"

#include "platform/sensors/linux/gpsd_protocol.h"
#include "platform/sensors/linux/gpsd_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace Gpsd = System::Sensors::Linux::Gpsd;
using namespace System::Sensors;
using TProperty = TCustomLocationSensor::TProperty;

namespace {

constexpr std::string_view NoDevices = "{\"class\":\"DEVICES\",\"devices\":[]}\n";
// The source reads up to this much at once, so that a chunk no larger arrives in one Poll.
constexpr std::size_t MaxChunk = 8192;
// Readings answer with at most this much of the input, so that it fits a socket's buffer.
constexpr std::size_t MaxAnswer = 64 * 1024;

// The other ends of the source's connections: the first one it opens is the watch, later
// ones are readings when Answer is set and find nothing listening otherwise.
struct TPeer {
    int Watch = -1;
    std::vector<int> Readers;
    bool Opened = false;
    std::string_view Answer;
    bool Reading = false;

    int Connect()
    {
        int ends[2];
        if ((Opened && !Reading)
            || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            return -1;
        if (!Opened) {
            // What gpsd answers to ?DEVICES waits there, so that Open finds its list at once.
            Opened = true;
            Watch = ends[1];
            Send(NoDevices);
            return ends[0];
        }
        // The answer waits for the reading, then the peer says no more.
        (void)::send(ends[1], Answer.data(), Answer.size(), MSG_NOSIGNAL);
        ::shutdown(ends[1], SHUT_WR);
        Readers.push_back(ends[1]);
        return ends[0];
    }
    void Send(std::string_view bytes) const
    {
        if (Watch >= 0)
            (void)::send(Watch, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void HangUp()
    {
        if (Watch >= 0)
            ::close(Watch);
        Watch = -1;
    }
    ~TPeer()
    {
        HangUp();
        for (int fd : Readers)
            ::close(fd);
    }
    TPeer() = default;
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;
};

std::string pathOf(const TCustomSensor& sensor)
{
    const std::string& id = sensor.Identity().UniqueId;
    FUZZ_CHECK(id.starts_with("gpsd:"));
    return id.substr(5);
}

void checkListing(const TSensorArray& sensors, const std::vector<std::string_view>& arrived)
{
    FUZZ_CHECK(sensors.size() <= Gpsd::MaxDevices);
    const std::vector<Gpsd::TListedDevice> expected = Gpsd::DevicesAfter(arrived);
    FUZZ_CHECK(sensors.size() == expected.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        FUZZ_CHECK(pathOf(*sensors[i]) == expected[i].Path);
        if (i > 0)
            FUZZ_CHECK(Gpsd::PathLess(expected[i - 1].Path, expected[i].Path));
    }
}

bool plausible(std::uint8_t property, double value)
{
    switch (static_cast<TProperty>(property)) {
    case TProperty::Latitude:
        return value >= -90 && value <= 90;
    case TProperty::Longitude:
        return value >= -180 && value <= 180;
    case TProperty::ErrorRadius:
        return value >= 0;
    case TProperty::TrueHeading:
    case TProperty::MagneticHeading:
        return value >= 0 && value <= 360;
    default:
        return std::isfinite(value);
    }
}

void checkReadings(const TCustomSensor& sensor)
{
    for (const TSensorProperty& property : sensor.AvailableProperties()) {
        const TReading reading = sensor.Read(property.Ordinal);
        switch (reading.Status) {
        case TReadStatus::Ok:
            FUZZ_CHECK(!reading.IsText && plausible(property.Ordinal, reading.Value));
            break;
        case TReadStatus::Invalid:
            FUZZ_CHECK(!reading.Reason.empty());
            break;
        case TReadStatus::NoData:
        case TReadStatus::DeviceGone:
            break;
        default:
            FUZZ_CHECK(false && "a reading of gpsd that is neither a value, nor absent, nor gone");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says how the rest is cut: chunks of 1 to 2^(n % 14) bytes.
    const std::size_t longest = std::min(MaxChunk, std::size_t { 1 } << (data[0] % 14));
    std::uint32_t cut = data[0] * 2654435761U;
    const std::string_view stream = sensorscope::fuzz::Text(data + 1, size - 1);

    TPeer peer;
    Linux::TGpsdSource source([&peer] { return peer.Connect(); });
    TSensorArray sensors;
    source.Open(sensors);
    std::vector<std::string_view> arrived { NoDevices };
    checkListing(sensors, arrived);

    // The listing is compared after about 32 of the chunks that end lines, spread over the
    // stream, and at its end, so that the check stays linear in the stream.
    const auto lines = static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\n'));
    const std::size_t every = std::max<std::size_t>(1, lines / 32);
    std::size_t ended = 0;
    for (std::size_t at = 0; at < stream.size();) {
        cut = cut * 1664525U + 1013904223U;
        const std::size_t length = std::min(stream.size() - at, 1 + (cut >> 8) % longest);
        const std::string_view chunk = stream.substr(at, length);
        at += length;
        peer.Send(chunk);
        source.Poll(sensors);
        arrived.push_back(chunk);
        const bool endsLine = chunk.find('\n') != std::string_view::npos;
        if ((endsLine && ++ended % every == 0) || at == stream.size())
            checkListing(sensors, arrived);
    }

    peer.Answer = stream.substr(0, MaxAnswer);
    peer.Reading = true;
    for (std::size_t i = 0; i < std::min<std::size_t>(sensors.size(), 2); ++i)
        checkReadings(*sensors[i]);
    peer.Reading = false;

    peer.HangUp();
    source.Poll(sensors);
    FUZZ_CHECK(sensors.empty());
    source.Close();
    return 0;
}
