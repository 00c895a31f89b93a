#include "gpsd_source.h"
#include "gpsd_connection.h"
#include "gpsd_protocol.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace System::Sensors::Linux {

namespace {
    using Gpsd::TClock;
    using Gpsd::TConnection;
    using namespace std::chrono_literals;

    constexpr auto ConnectTimeout = 200ms;
    constexpr auto ReplyTimeout = 200ms;
    constexpr auto ReadTimeout = 1200ms; // a 1 Hz receiver reports at least once in this time
    // How long a fetched report serves the reads of the sensor's other properties: the reads
    // of one `show` or one scrape follow each other within milliseconds.
    constexpr auto ReportLifetime = 1s;
    constexpr auto RetryInterval = 1s;
    // How long a renewed watch keeps the devices of the one before while gpsd has not listed
    // them again: gpsd lists them once it has reopened them, within about a second.
    constexpr auto RelistTimeout = 2s;
    // How long one Poll reads at most.
    constexpr auto DrainBudget = 10ms;
    // What the watch may have waiting, read by Polls that never find it empty, before it counts
    // as fallen behind (or flooded) and is renewed.
    constexpr std::size_t MaxBacklog = std::size_t { 1024 } * 1024;
    constexpr TClock::time_point Never = TClock::time_point::max();

    // One report of the device's fix, fetched on a connection of its own, with what the
    // properties it has no reading of read instead.
    struct TFetchedFix {
        Gpsd::TFixReport Report;
        TReading Otherwise;
        TClock::time_point At;
        // The properties read from it: a second read of one asks gpsd anew.
        std::bitset<std::numeric_limits<std::uint8_t>::max() + 1> Served;

        [[nodiscard]] bool Serves(std::uint8_t property) const
        {
            return !Served.test(property) && TClock::now() - At < ReportLifetime;
        }
        TReading Take(std::uint8_t property)
        {
            Served.set(property);
            return Report.Reading(property).value_or(Otherwise);
        }
        [[nodiscard]] bool Spent() const
        {
            const auto properties = Gpsd::FixProperties();
            return std::all_of(properties.begin(), properties.end(),
                [this](const TSensorProperty& p) { return Served.test(p.Ordinal); });
        }
    };

    TFetchedFix fetchFix(const std::string& path, const TGpsdConnector& connect)
    {
        TFetchedFix fetched { Gpsd::TFixReport(path), { TReadStatus::DeviceGone }, {}, {} };
        TConnection connection = TConnection::Open(connect, ConnectTimeout);
        const auto deadline = TClock::now() + ReadTimeout;
        if (connection && connection.Send(Gpsd::FixRequest(path), deadline)) {
            Gpsd::TFixReport& report = fetched.Report;
            const bool alive = connection.ReceiveUntil(
                deadline, [&report](std::string_view line) { report.Apply(line); },
                [&report] { return report.Complete(); });
            fetched.Otherwise = alive
                ? TReading::Failed(TReadStatus::TimedOut, "gpsd sent no fix within 1.2 s")
                : TReading::Failed(TReadStatus::DeviceGone, "gpsd hung up without a fix");
        }
        fetched.At = TClock::now();
        return fetched;
    }

    // Reads all of a sensor's properties from one report, so that reading them costs one
    // connection and at most one wait for the fields the fix lacks.
    class TGpsdReader final : public TSensorReader {
    public:
        TGpsdReader(std::string path, TGpsdConnector connect)
            : path_(std::move(path))
            , connect_(std::move(connect))
        { }

        TReading Read(std::uint8_t property) const override
        {
            const std::lock_guard guard(lock_);
            if (!fetched_ || !fetched_->Serves(property))
                fetched_ = fetchFix(path_, connect_);
            TReading reading = fetched_->Take(property);
            // A position stays no longer than the reads it was fetched for.
            if (fetched_->Spent())
                fetched_.reset();
            return reading;
        }

    private:
        std::string path_;
        TGpsdConnector connect_;
        mutable std::mutex lock_;
        mutable std::optional<TFetchedFix> fetched_;
    };

    std::shared_ptr<TCustomSensor> makeSensor(
        const Gpsd::TListedDevice& device, const TGpsdConnector& connect)
    {
        TSensorInit init;
        init.Identity.Name
            = device.Driver.empty() ? device.Path : device.Driver + " " + device.Path;
        init.Identity.Model = device.Subtype;
        init.Identity.UniqueId = "gpsd:" + device.Path;
        init.SensorType = static_cast<std::uint8_t>(TLocationSensorType::GPS);
        const auto properties = Gpsd::FixProperties();
        init.Properties.assign(properties.begin(), properties.end());
        init.Reader = std::make_shared<TGpsdReader>(device.Path, connect);
        return std::make_shared<TCustomLocationSensor>(std::move(init));
    }

    // A device keeps its sensor for as long as gpsd lists it, even when gpsd learns more about
    // it (its driver, once opened), so that callers' references stay the ones the list holds.
    void syncSensors(
        TSensorArray& sensors, const Gpsd::TDeviceMap& devices, const TGpsdConnector& connect)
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
    TConnection Watch;
    TLink Link = TLink::Down;
    Gpsd::TDeviceListing Listing;
    TClock::time_point NextAttempt {};
    TClock::time_point UpSince {};
    // Until when a renewed watch may keep the devices of the one before without listing them.
    TClock::time_point RelistBy = Never;
    std::size_t Backlog = 0; // read by Polls since the watch was last found empty
    bool FellBehind = false; // the watch was renewed for its backlog, and not found empty since
    std::uint64_t Synced = 0; // the Listing version the sensors were made from

    void Reset() noexcept
    {
        Watch.Close();
        Link = TLink::Down;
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
        if (!Watch.Send(Gpsd::WatchRequest, sendDeadline))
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
        Watch.Close();
        Link = TLink::Down;
        Listing.Listed = false;
        RelistBy = std::min(RelistBy, TClock::now() + RelistTimeout);
        StartConnect();
    }

    void Start()
    {
        Watch = TConnection::Open(Connect, ConnectTimeout);
        if (!Watch || !Watch.Send(Gpsd::DevicesRequest, TClock::now() + ReplyTimeout)) {
            Drop();
            return;
        }
        const bool alive = Watch.ReceiveUntil(
            TClock::now() + ReplyTimeout, [this](std::string_view line) { Apply(line); },
            [this] { return Listing.Listed || Listing.Flooded; });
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
        Watch = TConnection::Start(Connect);
        if (!Watch) {
            Drop();
            return;
        }
        Link = TLink::Connecting;
        FinishConnect();
    }

    void FinishConnect()
    {
        switch (Watch.State()) {
        case Gpsd::TConnect::Pending:
            break;
        case Gpsd::TConnect::Failed:
            Drop();
            break;
        case Gpsd::TConnect::Connected:
            GoUp(TClock::now() + ReplyTimeout);
            break;
        }
    }

    void Drain()
    {
        const auto onLine = [this](std::string_view line) { Apply(line); };
        const auto until = TClock::now() + DrainBudget;
        for (;;) {
            const Gpsd::TReceived got = Watch.Receive(onLine);
            if (got.Status == Gpsd::TRecv::Nothing) {
                Backlog = 0;
                FellBehind = false;
                return;
            }
            if (got.Status == Gpsd::TRecv::Closed) {
                Renew();
                return;
            }
            if (Listing.Flooded) {
                Drop();
                return;
            }
            Backlog += got.Bytes;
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
    state_->Connect = connect ? std::move(connect) : TGpsdConnector(Gpsd::DialGpsd);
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

} // namespace System::Sensors::Linux
