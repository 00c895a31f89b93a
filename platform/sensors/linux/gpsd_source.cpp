#include "gpsd_source.h"
#include "gpsd_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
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
    // How long a renewed watch keeps the devices of the one before while gpsd has not listed
    // them again: gpsd lists them once it has reopened them, within about a second.
    constexpr auto RelistTimeout = 2s;
    // How long one Poll reads at most.
    constexpr auto DrainBudget = 10ms;
    // gpsd's longest reports (SKY with many satellites) stay far below this; anything longer
    // is not gpsd and is dropped up to its end.
    constexpr std::size_t MaxLine = std::size_t { 64 } * 1024;
    // What the watch may have waiting, read by Polls that never find it empty, before it counts
    // as fallen behind (or flooded) and is renewed.
    constexpr std::size_t MaxBacklog = std::size_t { 1024 } * 1024;
    constexpr std::size_t MaxDevices = Gpsd::MaxDevices;
    constexpr TClock::time_point Never = TClock::time_point::max();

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
        [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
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

    // Starts a non-blocking connection to gpsd on the loopback address.
    int dialGpsd()
    {
        TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd)
            return -1;
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(GpsdPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            && errno != EINPROGRESS)
            return -1;
        return fd.release();
    }

    bool connectSucceeded(int fd)
    {
        int error = 0;
        socklen_t size = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }

    enum class TConnect : std::uint8_t { Connected, Pending, Failed };

    // How a connection that was started stands now, without waiting.
    TConnect connectState(int fd)
    {
        pollfd p { fd, POLLOUT, 0 };
        const int n = ::poll(&p, 1, 0);
        if (n == 0 || (n < 0 && errno == EINTR))
            return TConnect::Pending;
        return n > 0 && connectSucceeded(fd) ? TConnect::Connected : TConnect::Failed;
    }

    TFd connectWithin(const TGpsdConnector& connect, TClock::duration timeout)
    {
        TFd fd(connect());
        if (fd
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

    TRecv receive(int fd, TLineBuffer& lines, const std::function<void(std::string_view)>& onLine,
        std::size_t* received = nullptr)
    {
        char chunk[8192];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            if (received)
                *received = static_cast<std::size_t>(n);
            lines.Feed({ chunk, static_cast<std::size_t>(n) }, onLine);
            return TRecv::Data;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return TRecv::Nothing;
        return TRecv::Closed;
    }

    // Reads lines until `done` is set or `deadline` passes, however much keeps arriving. False
    // when the peer has gone.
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

    // The devices a watch connection has listed so far.
    struct TDeviceListing {
        TDeviceMap Devices;
        bool Listed = false; // a DEVICES list has come
        bool Flooded = false; // the peer listed more than MaxDevices; nothing more is taken
        std::uint64_t Version = 0; // counts the changes of Devices

        // Applies one line of gpsd's device reports.
        void Apply(std::string_view line)
        {
            if (Flooded)
                return;
            const std::optional<json> message = parseObject(line);
            if (!message)
                return;
            if (hasClass(*message, "DEVICES"))
                applyList(*message);
            else if (hasClass(*message, "DEVICE"))
                applyDevice(*message);
        }
        void Clear() noexcept
        {
            Devices.clear();
            Listed = false;
            Flooded = false;
            ++Version;
        }
        void Forget() noexcept
        {
            if (!Devices.empty())
                ++Version;
            Devices.clear();
        }

    private:
        void applyList(const json& message)
        {
            const auto list = message.find("devices");
            if (list == message.end() || !list->is_array())
                return;
            TDeviceMap fresh;
            for (const json& entry : *list) {
                if (std::optional<TDevice> device = deviceOf(entry))
                    fresh.insert_or_assign(device->Path, std::move(*device));
                if (fresh.size() > MaxDevices) {
                    flood();
                    return;
                }
            }
            Devices = std::move(fresh);
            Listed = true;
            ++Version;
        }
        void applyDevice(const json& message)
        {
            std::optional<TDevice> device = deviceOf(message);
            if (!device)
                return;
            // gpsd announces a closed device as "activated":0, an opened one with its time.
            const auto activated = message.find("activated");
            if (activated != message.end() && activated->is_number()) {
                Version += Devices.erase(device->Path);
                return;
            }
            if (Devices.size() >= MaxDevices && !Devices.contains(device->Path)) {
                flood();
                return;
            }
            Devices.insert_or_assign(device->Path, std::move(*device));
            ++Version;
        }
        void flood() noexcept
        {
            Devices.clear();
            Flooded = true;
            ++Version;
        }
    };

    constexpr double Unbounded = std::numeric_limits<double>::infinity();

    struct TFieldSource {
        TProperty Property;
        TUnit Unit;
        std::initializer_list<const char*> Keys; // the first one present wins
        const char* What; // for the reason of an Invalid reading
        double Least; // the range of values that can be true
        double Most;
    };

    // TPV fields by property, in the order the sensor reports them. Altitude is above mean
    // sea level; gpsd before 3.20 called that "alt".
    const TFieldSource tpvFields[] = {
        { TProperty::Latitude, TUnit::Degree, { "lat" }, "latitude", -90, 90 },
        { TProperty::Longitude, TUnit::Degree, { "lon" }, "longitude", -180, 180 },
        { TProperty::ErrorRadius, TUnit::Metre, { "eph" }, "error radius", 0, Unbounded },
        { TProperty::Altitude, TUnit::Metre, { "altMSL", "alt" }, "altitude", -Unbounded,
            Unbounded },
        { TProperty::Speed, TUnit::MetrePerSecond, { "speed" }, "speed", -Unbounded, Unbounded },
        { TProperty::TrueHeading, TUnit::Degree, { "track" }, "heading", 0, 360 },
        { TProperty::MagneticHeading, TUnit::Degree, { "magtrack" }, "magnetic heading", 0, 360 },
    };

    // The value as a reading of `field`: Invalid where it cannot be true.
    TReading checked(const TFieldSource& field, double value)
    {
        if (!std::isfinite(value))
            return TReading::Failed(
                TReadStatus::Invalid, std::string("gpsd gave a ") + field.What + " out of range");
        if (value >= field.Least && value <= field.Most)
            return TReading::Number(value);
        char text[96];
        if (field.Most == Unbounded)
            std::snprintf(
                text, sizeof text, "gpsd gave %s %g, below %g", field.What, value, field.Least);
        else
            std::snprintf(text, sizeof text, "gpsd gave %s %g, outside %g to %g", field.What, value,
                field.Least, field.Most);
        return TReading::Failed(TReadStatus::Invalid, text);
    }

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
                if (value != tpv.end() && value->is_number())
                    return checked(field, value->get<double>());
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
        TGpsdReader(std::string path, TGpsdConnector connect)
            : path_(std::move(path))
            , connect_(std::move(connect))
        { }

        TReading Read(std::uint8_t property) const override
        {
            const TFd fd = connectWithin(connect_, ConnectTimeout);
            if (!fd)
                return { TReadStatus::DeviceGone };
            const auto deadline = TClock::now() + ReadTimeout;
            const std::string request = "?WATCH={\"enable\":true,\"json\":true,\"device\":"
                + json(path_).dump() + "};?POLL;\n";
            if (!sendAll(fd.get(), request, deadline))
                return { TReadStatus::DeviceGone };
            TLineBuffer lines;
            std::optional<TReading> reading;
            bool answered = false; // gpsd has sent a fix, or its POLL answer
            bool done = false;
            const bool alive = receiveUntil(
                fd.get(), lines, deadline, done, [&](std::string_view line) {
                    if (done)
                        return;
                    const std::optional<json> message = parseObject(line);
                    if (!message)
                        return;
                    answered = answered || hasClass(*message, "POLL") || hasClass(*message, "TPV");
                    // gpsd reports a fix as its sentences come in, so one report may lack a
                    // field that the next one of the same cycle has.
                    if (const json* tpv = tpvFor(*message, path_)) {
                        reading = fieldOf(*tpv, property);
                        done = reading->Status != TReadStatus::NoData || !hasFix(*tpv);
                    }
                });
            if (reading || answered)
                return reading.value_or(TReading { TReadStatus::NoData });
            if (!alive)
                return TReading::Failed(TReadStatus::DeviceGone, "gpsd hung up without a fix");
            return TReading::Failed(TReadStatus::TimedOut, "gpsd sent no fix within 1.2 s");
        }

    private:
        std::string path_;
        TGpsdConnector connect_;
    };

    std::shared_ptr<TCustomSensor> makeSensor(const TDevice& device, const TGpsdConnector& connect)
    {
        TSensorInit init;
        init.Identity.Name
            = device.Driver.empty() ? device.Path : device.Driver + " " + device.Path;
        init.Identity.Model = device.Subtype;
        init.Identity.UniqueId = "gpsd:" + device.Path;
        init.SensorType = static_cast<std::uint8_t>(TLocationSensorType::GPS);
        for (const TFieldSource& field : tpvFields)
            init.Properties.push_back({ static_cast<std::uint8_t>(field.Property), field.Unit });
        init.Reader = std::make_shared<TGpsdReader>(device.Path, connect);
        return std::make_shared<TCustomLocationSensor>(std::move(init));
    }

    // A device keeps its sensor for as long as gpsd lists it, even when gpsd learns more about
    // it (its driver, once opened), so that callers' references stay the ones the list holds.
    void syncSensors(
        TSensorArray& sensors, const TDeviceMap& devices, const TGpsdConnector& connect)
    {
        std::unordered_map<std::string_view, const std::shared_ptr<TCustomSensor>*> held;
        held.reserve(sensors.size());
        for (const auto& sensor : sensors)
            held.emplace(sensor->Identity().UniqueId, &sensor);
        TSensorArray next;
        next.reserve(devices.size());
        std::string id;
        for (const auto& [path, device] : devices) {
            id.assign("gpsd:").append(path);
            const auto found = held.find(id);
            next.push_back(found != held.end() ? *found->second : makeSensor(device, connect));
        }
        sensors = std::move(next);
    }
} // namespace

struct TGpsdSource::TState {
    enum class TLink : std::uint8_t { Down, Connecting, Up };

    TGpsdConnector Connect;
    TFd Fd;
    TLink Link = TLink::Down;
    TLineBuffer Lines;
    TDeviceListing Listing;
    TClock::time_point NextAttempt {};
    TClock::time_point UpSince {};
    // Until when a renewed watch may keep the devices of the one before without listing them.
    TClock::time_point RelistBy = Never;
    std::size_t Backlog = 0; // read by Polls since the watch was last found empty
    bool FellBehind = false; // the watch was renewed for its backlog, and not found empty since
    std::uint64_t Synced = 0; // the Listing version the sensors were made from

    void Reset() noexcept
    {
        Fd.reset();
        Link = TLink::Down;
        Lines.Clear();
        Listing.Clear();
        NextAttempt = {};
        RelistBy = Never;
        Backlog = 0;
        FellBehind = false;
    }

    // gpsd is gone or is no gpsd: its devices go, and it is tried again a second later.
    void Drop()
    {
        Reset();
        NextAttempt = TClock::now() + RetryInterval;
    }

    void Apply(std::string_view line)
    {
        Listing.Apply(line);
        if (Listing.Listed)
            RelistBy = Never;
    }

    void GoUp(TClock::time_point sendDeadline)
    {
        Link = TLink::Up;
        UpSince = TClock::now();
        Backlog = 0;
        if (!sendAll(Fd.get(), WatchRequest, sendDeadline))
            Drop();
    }

    // The watch has ended from gpsd's side, or fell so far behind that a new one is cheaper
    // than catching up. gpsd hangs up on a watcher that reads too slowly, as an idle window
    // does; while gpsd still runs, its devices stay listed until it lists them anew. A watch
    // that ends before it has lasted is no such case: the peer is tried again a second later.
    void Renew()
    {
        if (TClock::now() - UpSince < RetryInterval) {
            Drop();
            return;
        }
        Fd.reset();
        Link = TLink::Down;
        Lines.Clear();
        Listing.Listed = false;
        RelistBy = std::min(RelistBy, TClock::now() + RelistTimeout);
        StartConnect();
    }

    void Start()
    {
        Fd = connectWithin(Connect, ConnectTimeout);
        if (!Fd || !sendAll(Fd.get(), DevicesRequest, TClock::now() + ReplyTimeout)) {
            Drop();
            return;
        }
        bool done = false;
        const bool alive = receiveUntil(Fd.get(), Lines, TClock::now() + ReplyTimeout, done,
            [this, &done](std::string_view line) {
                Apply(line);
                done = Listing.Listed || Listing.Flooded;
            });
        if (alive && !Listing.Flooded)
            GoUp(TClock::now() + ReplyTimeout);
        else
            Drop();
    }

    void Advance()
    {
        if (Link == TLink::Down && TClock::now() >= NextAttempt)
            StartConnect();
        else if (Link == TLink::Connecting)
            FinishConnect();
        if (Link == TLink::Up)
            Drain();
        if (TClock::now() >= RelistBy) {
            Listing.Forget();
            RelistBy = Never;
        }
    }

    void StartConnect()
    {
        Fd = TFd(Connect());
        if (!Fd) {
            Drop();
            return;
        }
        Link = TLink::Connecting;
        FinishConnect();
    }

    void FinishConnect()
    {
        switch (connectState(Fd.get())) {
        case TConnect::Pending:
            break;
        case TConnect::Failed:
            Drop();
            break;
        case TConnect::Connected:
            GoUp(TClock::now() + ReplyTimeout);
            break;
        }
    }

    void Drain()
    {
        const auto onLine = [this](std::string_view line) { Apply(line); };
        const auto until = TClock::now() + DrainBudget;
        for (;;) {
            std::size_t received = 0;
            const TRecv got = receive(Fd.get(), Lines, onLine, &received);
            if (got == TRecv::Nothing) {
                Backlog = 0;
                FellBehind = false;
                return;
            }
            if (got == TRecv::Closed) {
                Renew();
                return;
            }
            if (Listing.Flooded) {
                Drop();
                return;
            }
            Backlog += received;
            if (Backlog > MaxBacklog) {
                // Once is an idle watch catching up; twice running is a peer that floods.
                if (std::exchange(FellBehind, true))
                    Drop();
                else
                    Renew();
                return;
            }
            if (TClock::now() >= until)
                return;
        }
    }

    void Sync(TSensorArray& sensors)
    {
        if (Synced == Listing.Version)
            return;
        syncSensors(sensors, Listing.Devices, Connect);
        Synced = Listing.Version;
    }
};

TGpsdSource::TGpsdSource(TGpsdConnector connect)
    : state_(std::make_unique<TState>())
{
    state_->Connect = connect ? std::move(connect) : TGpsdConnector(dialGpsd);
}

TGpsdSource::~TGpsdSource() = default;

void TGpsdSource::Open(TSensorArray& sensors)
{
    Close();
    state_->Start();
    syncSensors(sensors, state_->Listing.Devices, state_->Connect);
    state_->Synced = state_->Listing.Version;
}

void TGpsdSource::Poll(TSensorArray& sensors)
{
    state_->Advance();
    state_->Sync(sensors);
}

void TGpsdSource::Close() noexcept
{
    state_->Reset();
}

std::vector<Gpsd::TListedDevice> Gpsd::DevicesAfter(const std::vector<std::string_view>& chunks)
{
    TLineBuffer lines;
    TDeviceListing listing;
    for (std::string_view chunk : chunks)
        lines.Feed(chunk, [&listing](std::string_view line) { listing.Apply(line); });
    std::vector<TListedDevice> listed;
    for (const auto& [path, device] : listing.Devices)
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
