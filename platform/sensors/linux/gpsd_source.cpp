#include "gpsd_source.h"
#include "gpsd_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace System::Sensors::Linux {

namespace {
    using TClock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    using json = nlohmann::json;
    using TProperty = TCustomLocationSensor::TProperty;

    constexpr std::uint16_t GpsdPort = 2947;
    constexpr auto ConnectTimeout = 200ms;
    constexpr auto ReplyTimeout = 200ms;
    constexpr auto ReadTimeout = 1200ms; // a 1 Hz receiver reports at least once in this time
    constexpr auto RetryInterval = 1s;
    // gpsd's longest reports (SKY with many satellites) stay far below this; anything longer
    // is not gpsd and is dropped up to its end.
    constexpr std::size_t MaxLine = std::size_t { 64 } * 1024;
    // What one Poll reads at most, so that a flooding peer cannot hold the GUI thread.
    constexpr std::size_t MaxDrain = std::size_t { 1024 } * 1024;

    // gpsd answers a watch only after it has opened every device, which can take a second; the
    // device list alone comes at once.
    constexpr std::string_view DevicesRequest = "?DEVICES;\n";
    constexpr std::string_view WatchRequest = "?WATCH={\"enable\":true,\"json\":true};?DEVICES;\n";

    class TFd {
    public:
        TFd() = default;
        explicit TFd(int fd)
            : fd_(fd)
        { }
        TFd(TFd&& other) noexcept
            : fd_(std::exchange(other.fd_, -1))
        { }
        TFd& operator=(TFd&& other) noexcept
        {
            if (this != &other) {
                reset();
                fd_ = std::exchange(other.fd_, -1);
            }
            return *this;
        }
        ~TFd() { reset(); }
        TFd(const TFd&) = delete;
        TFd& operator=(const TFd&) = delete;

        [[nodiscard]] int get() const noexcept { return fd_; }
        [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }
        void reset() noexcept
        {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
        }

    private:
        int fd_ = -1;
    };

    int millisecondsUntil(TClock::time_point deadline)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    // Whether `events` arrive on `fd` before `deadline`.
    bool waitFor(int fd, short events, TClock::time_point deadline)
    {
        for (;;) {
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, millisecondsUntil(deadline));
            if (n > 0)
                return true;
            if (n == 0 || errno != EINTR)
                return false;
        }
    }

    enum class TConnect : std::uint8_t { Connected, Pending, Failed };

    // Starts a non-blocking connection to gpsd on the loopback address.
    TConnect startConnect(TFd& fd)
    {
        fd = TFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd)
            return TConnect::Failed;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(GpsdPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return TConnect::Connected;
        if (errno == EINPROGRESS)
            return TConnect::Pending;
        fd.reset();
        return TConnect::Failed;
    }

    bool connectSucceeded(int fd)
    {
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    TFd connectWithin(TClock::duration timeout)
    {
        TFd fd;
        const TConnect state = startConnect(fd);
        if (state == TConnect::Pending
            && !(waitFor(fd.get(), POLLOUT, TClock::now() + timeout) && connectSucceeded(fd.get())))
            fd.reset();
        return fd;
    }

    bool sendAll(int fd, std::string_view text, TClock::time_point deadline)
    {
        while (!text.empty()) {
            const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n > 0) {
                text.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)
                || !waitFor(fd, POLLOUT, deadline))
                return false;
        }
        return true;
    }

    // Splits a byte stream into lines, dropping any line longer than MaxLine.
    class TLineBuffer {
    public:
        void Feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine)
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
        void Clear() noexcept
        {
            pending_.clear();
            overlong_ = false;
        }

    private:
        void append(std::string_view piece)
        {
            if (pending_.size() + piece.size() > MaxLine) {
                pending_.clear();
                overlong_ = true;
                return;
            }
            pending_.append(piece);
        }

        std::string pending_;
        bool overlong_ = false;
    };

    enum class TRecv : std::uint8_t { Data, Nothing, Closed };

    TRecv receive(int fd, TLineBuffer& lines, const std::function<void(std::string_view)>& onLine)
    {
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            lines.Feed({ chunk, static_cast<std::size_t>(n) }, onLine);
            return TRecv::Data;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return TRecv::Nothing;
        return TRecv::Closed;
    }

    // Reads lines until `done` is set or `deadline` passes. False when the peer has gone.
    bool receiveUntil(int fd, TLineBuffer& lines, TClock::time_point deadline, const bool& done,
        const std::function<void(std::string_view)>& onLine)
    {
        while (!done) {
            if (!waitFor(fd, POLLIN, deadline))
                return true;
            if (receive(fd, lines, onLine) == TRecv::Closed)
                return false;
        }
        return true;
    }

    std::optional<json> parseObject(std::string_view line)
    {
        json message = json::parse(line, nullptr, false);
        if (!message.is_object())
            return std::nullopt;
        return message;
    }

    std::string_view stringField(const json& object, const char* key)
    {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string())
            return {};
        return it->get_ref<const std::string&>();
    }

    bool hasClass(const json& message, std::string_view name)
    {
        return stringField(message, "class") == name;
    }

    struct TDevice {
        std::string Path;
        std::string Driver;
        std::string Subtype;
    };

    std::optional<TDevice> deviceOf(const json& object)
    {
        if (!object.is_object() || stringField(object, "path").empty())
            return std::nullopt;
        return TDevice { std::string(stringField(object, "path")),
            std::string(stringField(object, "driver")),
            std::string(stringField(object, "subtype")) };
    }

    // Device paths in natural order: /dev/ttyUSB2 before /dev/ttyUSB10.
    bool naturalLess(std::string_view a, std::string_view b)
    {
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < a.size() && j < b.size()) {
            if (isDigit(a[i]) && isDigit(b[j])) {
                const std::size_t si = i;
                const std::size_t sj = j;
                while (i < a.size() && isDigit(a[i]))
                    ++i;
                while (j < b.size() && isDigit(b[j]))
                    ++j;
                std::string_view na = a.substr(si, i - si);
                std::string_view nb = b.substr(sj, j - sj);
                na.remove_prefix(std::min(na.find_first_not_of('0'), na.size()));
                nb.remove_prefix(std::min(nb.find_first_not_of('0'), nb.size()));
                if (na.size() != nb.size())
                    return na.size() < nb.size();
                if (na != nb)
                    return na < nb;
                continue;
            }
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
        if (a.size() - i != b.size() - j)
            return a.size() - i < b.size() - j;
        // Paths that differ only in leading zeros ("ttyUSB01", "ttyUSB1") are still two.
        return a < b;
    }

    struct TNaturalLess {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return naturalLess(a, b);
        }
    };
    using TDeviceMap = std::map<std::string, TDevice, TNaturalLess>;

    // Applies gpsd's device reports to `devices`. True when the line was a DEVICES list.
    bool applyDeviceReport(std::string_view line, TDeviceMap& devices)
    {
        const std::optional<json> message = parseObject(line);
        if (!message)
            return false;
        if (hasClass(*message, "DEVICES")) {
            const auto list = message->find("devices");
            if (list == message->end() || !list->is_array())
                return false;
            TDeviceMap fresh;
            for (const json& entry : *list) {
                if (std::optional<TDevice> device = deviceOf(entry))
                    fresh.insert_or_assign(device->Path, std::move(*device));
            }
            devices = std::move(fresh);
            return true;
        }
        if (hasClass(*message, "DEVICE")) {
            std::optional<TDevice> device = deviceOf(*message);
            if (!device)
                return false;
            // gpsd announces a closed device as "activated":0, an opened one with its time.
            const auto activated = message->find("activated");
            if (activated != message->end() && activated->is_number())
                devices.erase(device->Path);
            else
                devices.insert_or_assign(device->Path, std::move(*device));
        }
        return false;
    }

    struct TFieldSource {
        TProperty Property;
        std::string_view Unit;
        std::initializer_list<const char*> Keys; // the first one present wins
    };

    // TPV fields by property, in the order the sensor reports them. Altitude is above mean
    // sea level; gpsd before 3.20 called that "alt".
    const TFieldSource tpvFields[] = {
        { TProperty::Latitude, "°", { "lat" } },
        { TProperty::Longitude, "°", { "lon" } },
        { TProperty::ErrorRadius, "m", { "eph" } },
        { TProperty::Altitude, "m", { "altMSL", "alt" } },
        { TProperty::Speed, "m/s", { "speed" } },
        { TProperty::TrueHeading, "°", { "track" } },
        { TProperty::MagneticHeading, "°", { "magtrack" } },
    };

    bool hasFix(const json& tpv)
    {
        const auto mode = tpv.find("mode");
        return mode != tpv.end() && mode->is_number() && mode->get<double>() >= 2;
    }

    TReading fieldOf(const json& tpv, std::uint8_t property)
    {
        if (!hasFix(tpv))
            return { TReadStatus::NoData };
        for (const TFieldSource& field : tpvFields) {
            if (static_cast<std::uint8_t>(field.Property) != property)
                continue;
            for (const char* key : field.Keys) {
                const auto value = tpv.find(key);
                if (value != tpv.end() && value->is_number() && std::isfinite(value->get<double>()))
                    return { TReadStatus::Ok, value->get<double>() };
            }
        }
        return { TReadStatus::NoData };
    }

    // The device's fix in a TPV report or in a POLL answer's list of them.
    const json* tpvFor(const json& message, std::string_view path)
    {
        if (hasClass(message, "TPV"))
            return stringField(message, "device") == path ? &message : nullptr;
        if (!hasClass(message, "POLL"))
            return nullptr;
        const auto list = message.find("tpv");
        if (list == message.end() || !list->is_array())
            return nullptr;
        for (const json& entry : *list) {
            if (entry.is_object() && hasClass(entry, "TPV") && stringField(entry, "device") == path)
                return &entry;
        }
        return nullptr;
    }

    class TGpsdReader final : public TSensorReader {
    public:
        explicit TGpsdReader(std::string path)
            : path_(std::move(path))
        { }

        TReading Read(std::uint8_t property) const override
        {
            const TFd fd = connectWithin(ConnectTimeout);
            if (!fd)
                return { TReadStatus::DeviceGone };
            const auto deadline = TClock::now() + ReadTimeout;
            const std::string request = "?WATCH={\"enable\":true,\"json\":true,\"device\":"
                + json(path_).dump() + "};?POLL;\n";
            if (!sendAll(fd.get(), request, deadline))
                return { TReadStatus::DeviceGone };
            TLineBuffer lines;
            std::optional<TReading> reading;
            bool done = false;
            receiveUntil(fd.get(), lines, deadline, done, [&](std::string_view line) {
                if (done)
                    return;
                const std::optional<json> message = parseObject(line);
                const json* tpv = message ? tpvFor(*message, path_) : nullptr;
                // gpsd reports a fix as its sentences come in, so one report may lack a field
                // that the next one of the same cycle has.
                if (tpv) {
                    reading = fieldOf(*tpv, property);
                    done = reading->Status == TReadStatus::Ok || !hasFix(*tpv);
                }
            });
            return reading.value_or(TReading { TReadStatus::NoData });
        }

    private:
        std::string path_;
    };

    std::shared_ptr<TCustomSensor> makeSensor(const TDevice& device)
    {
        TSensorInit init;
        init.Identity.Name
            = device.Driver.empty() ? device.Path : device.Driver + " " + device.Path;
        init.Identity.Model = device.Subtype;
        init.Identity.UniqueId = "gpsd:" + device.Path;
        init.SensorType = static_cast<std::uint8_t>(TLocationSensorType::GPS);
        for (const TFieldSource& field : tpvFields)
            init.Properties.push_back({ static_cast<std::uint8_t>(field.Property), field.Unit });
        init.Reader = std::make_shared<TGpsdReader>(device.Path);
        return std::make_shared<TCustomLocationSensor>(std::move(init));
    }

    // A device keeps its sensor for as long as gpsd lists it, even when gpsd learns more about
    // it (its driver, once opened), so that callers' references stay the ones the list holds.
    void syncSensors(TSensorArray& sensors, const TDeviceMap& devices)
    {
        TSensorArray next;
        for (const auto& [path, device] : devices) {
            const std::string id = "gpsd:" + path;
            const auto sensor = std::find_if(sensors.begin(), sensors.end(),
                [&id](const auto& s) { return s->Identity().UniqueId == id; });
            next.push_back(sensor != sensors.end() ? *sensor : makeSensor(device));
        }
        sensors = std::move(next);
    }
} // namespace

struct TGpsdSource::TState {
    enum class TLink : std::uint8_t { Down, Connecting, Up };

    TFd Fd;
    TLink Link = TLink::Down;
    TLineBuffer Lines;
    TDeviceMap Devices;
    TClock::time_point NextAttempt {};
    TClock::time_point UpSince {};

    void Reset() noexcept
    {
        Fd.reset();
        Link = TLink::Down;
        Lines.Clear();
        Devices.clear();
        NextAttempt = {};
    }

    void Drop()
    {
        Fd.reset();
        Link = TLink::Down;
        Lines.Clear();
        Devices.clear();
        NextAttempt = TClock::now() + RetryInterval;
    }

    void GoUp(TClock::time_point sendDeadline)
    {
        Link = TLink::Up;
        UpSince = TClock::now();
        if (!sendAll(Fd.get(), WatchRequest, sendDeadline))
            Drop();
    }

    // gpsd hangs up on a watcher that reads too slowly, as an idle window does; while gpsd
    // still runs, its devices stay listed until it lists them anew.
    void Lost()
    {
        const bool settled = TClock::now() - UpSince >= RetryInterval;
        Fd.reset();
        Link = TLink::Down;
        Lines.Clear();
        if (settled)
            Reconnect();
        else
            Drop();
    }

    void Start()
    {
        Fd = connectWithin(ConnectTimeout);
        if (!Fd) {
            Drop();
            return;
        }
        if (!sendAll(Fd.get(), DevicesRequest, TClock::now() + ReplyTimeout)) {
            Drop();
            return;
        }
        bool listed = false;
        const bool alive = receiveUntil(Fd.get(), Lines, TClock::now() + ReplyTimeout, listed,
            [this, &listed](std::string_view line) { listed |= applyDeviceReport(line, Devices); });
        if (alive)
            GoUp(TClock::now() + ReplyTimeout);
        else
            Drop();
    }

    void Advance()
    {
        if (Link == TLink::Down && TClock::now() >= NextAttempt)
            Reconnect();
        if (Link == TLink::Connecting)
            FinishConnect();
        if (Link == TLink::Up)
            Drain();
    }

    void Reconnect()
    {
        switch (startConnect(Fd)) {
        case TConnect::Connected:
            GoUp(TClock::now());
            break;
        case TConnect::Pending:
            Link = TLink::Connecting;
            break;
        case TConnect::Failed:
            Drop();
            break;
        }
    }

    void FinishConnect()
    {
        if (!waitFor(Fd.get(), POLLOUT, TClock::now()))
            return;
        if (!connectSucceeded(Fd.get())) {
            Drop();
            return;
        }
        GoUp(TClock::now());
    }

    void Drain()
    {
        const auto onLine = [this](std::string_view line) { applyDeviceReport(line, Devices); };
        for (std::size_t read = 0; read < MaxDrain; read += 8192) {
            const TRecv got = receive(Fd.get(), Lines, onLine);
            if (got == TRecv::Nothing)
                return;
            if (got == TRecv::Closed) {
                Lost();
                return;
            }
        }
    }
};

TGpsdSource::TGpsdSource()
    : state_(std::make_unique<TState>())
{ }

TGpsdSource::~TGpsdSource() = default;

void TGpsdSource::Open(TSensorArray& sensors)
{
    Close();
    state_->Start();
    syncSensors(sensors, state_->Devices);
}

void TGpsdSource::Poll(TSensorArray& sensors)
{
    state_->Advance();
    syncSensors(sensors, state_->Devices);
}

void TGpsdSource::Close() noexcept
{
    state_->Reset();
}

std::vector<Gpsd::TListedDevice> Gpsd::DevicesAfter(const std::vector<std::string_view>& chunks)
{
    TLineBuffer lines;
    TDeviceMap devices;
    for (std::string_view chunk : chunks)
        lines.Feed(chunk, [&devices](std::string_view line) { applyDeviceReport(line, devices); });
    std::vector<TListedDevice> listed;
    for (const auto& [path, device] : devices)
        listed.push_back({ device.Path, device.Driver, device.Subtype });
    return listed;
}

std::optional<TReading> Gpsd::FixReading(
    std::string_view line, std::string_view path, std::uint8_t property)
{
    const std::optional<json> message = parseObject(line);
    const json* tpv = message ? tpvFor(*message, path) : nullptr;
    return tpv ? std::optional(fieldOf(*tpv, property)) : std::nullopt;
}

bool Gpsd::PathLess(std::string_view a, std::string_view b)
{
    return naturalLess(a, b);
}

} // namespace System::Sensors::Linux
