#include "geoclue_source.h"

#include "bus_call.h"
#include "linux_sensor.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace System::Sensors::Linux {

namespace {
    using TClock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    using TProperty = TCustomLocationSensor::TProperty;

    constexpr std::uint64_t CallTimeoutUsec = 500'000;
    constexpr auto LocationTimeout = 2s;
    // Starting the service waits as long as a location may take.
    constexpr std::uint64_t StartTimeoutUsec
        = std::chrono::duration_cast<std::chrono::microseconds>(LocationTimeout).count();
    constexpr const char* Service = "org.freedesktop.GeoClue2";
    constexpr const char* ManagerPath = "/org/freedesktop/GeoClue2/Manager";
    constexpr const char* ManagerInterface = "org.freedesktop.GeoClue2.Manager";
    constexpr const char* ClientInterface = "org.freedesktop.GeoClue2.Client";
    constexpr const char* LocationInterface = "org.freedesktop.GeoClue2.Location";
    constexpr const char* DesktopId = "io.github.sensorscope.SensorScope";

    TBus openSystemBus()
    {
        return OpenSystemBus(CallTimeoutUsec);
    }

    enum class TFailure : std::uint8_t { None, Denied, Gone, Other };

    TFailure failureOf(TBusFailure failure) noexcept
    {
        switch (failure) {
        case TBusFailure::None:
            return TFailure::None;
        case TBusFailure::Denied:
            return TFailure::Denied;
        case TBusFailure::Gone:
            return TFailure::Gone;
        case TBusFailure::Unsent:
        case TBusFailure::NoReply:
        case TBusFailure::Bus:
        case TBusFailure::Other:
            break;
        }
        return TFailure::Other;
    }

    struct TCallResult {
        TFailure Failure = TFailure::Other;
        TMessage Reply;
        std::string Message; // the bus error's message, where the call failed with one
    };

    // One method call with the bounded timeout; `append` adds the arguments.
    TCallResult call(sd_bus* bus, const char* destination, const char* path, const char* interface,
        const char* member, const std::function<int(sd_bus_message*)>& append = {},
        TAutoStart autoStart = TAutoStart::Yes, std::uint64_t timeoutUsec = CallTimeoutUsec)
    {
        TBusReply reply = CallMethod(
            bus, { destination, path, interface, member }, append, autoStart, timeoutUsec);
        return { failureOf(reply.Failure), std::move(reply.Reply), std::move(reply.ErrorMessage) };
    }

    TCallResult getProperty(sd_bus* bus, const char* path, const char* interface, const char* name,
        TAutoStart autoStart = TAutoStart::Yes)
    {
        return call(
            bus, Service, path, "org.freedesktop.DBus.Properties", "Get",
            [&](sd_bus_message* m) { return SdBus().MessageAppend(m, "ss", interface, name); },
            autoStart);
    }

    // The value of a property reply, when it has exactly the D-Bus type of T.
    template <class T> std::optional<T> variantValue(const TCallResult& result, const char* type)
    {
        if (result.Failure != TFailure::None
            || SdBus().MessageEnterContainer(result.Reply.get(), 'v', type) <= 0)
            return std::nullopt;
        T value {};
        if (SdBus().MessageReadBasic(result.Reply.get(), type[0], &value) <= 0)
            return std::nullopt;
        return value;
    }

    std::optional<std::string> objectPath(const TCallResult& result)
    {
        const char* path = nullptr;
        if (result.Failure != TFailure::None
            || SdBus().MessageReadBasic(result.Reply.get(), 'o', &path) <= 0 || !path)
            return std::nullopt;
        return std::string(path);
    }

    std::optional<std::string> pathProperty(const TCallResult& result)
    {
        const char* path = nullptr;
        if (result.Failure != TFailure::None
            || SdBus().MessageEnterContainer(result.Reply.get(), 'v', "o") <= 0
            || SdBus().MessageReadBasic(result.Reply.get(), 'o', &path) <= 0 || !path)
            return std::nullopt;
        return std::string(path);
    }

    TCallResult callBus(sd_bus* bus, const char* member,
        const std::function<int(sd_bus_message*)>& append = {},
        std::uint64_t timeoutUsec = CallTimeoutUsec)
    {
        return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            member, append, TAutoStart::No, timeoutUsec);
    }

    bool serviceRunning(sd_bus* bus)
    {
        const TCallResult result = callBus(bus, "NameHasOwner",
            [](sd_bus_message* m) { return SdBus().MessageAppend(m, "s", Service); });
        int owned = 0;
        return result.Failure == TFailure::None
            && SdBus().MessageReadBasic(result.Reply.get(), 'b', &owned) > 0 && owned;
    }

    // Whether the bus would start the service on demand: a name of ListActivatableNames.
    bool serviceActivatable(sd_bus* bus)
    {
        const TCallResult result = callBus(bus, "ListActivatableNames");
        if (result.Failure != TFailure::None
            || SdBus().MessageEnterContainer(result.Reply.get(), 'a', "s") <= 0)
            return false;
        const char* name = nullptr;
        while (SdBus().MessageReadBasic(result.Reply.get(), 's', &name) > 0) {
            if (name != nullptr && std::string_view(name) == Service)
                return true;
        }
        return false;
    }

    // Has the bus start the service, unless it runs: empty where it runs now, else why not.
    std::optional<TCallResult> startService(sd_bus* bus)
    {
        if (serviceRunning(bus))
            return std::nullopt;
        TCallResult started = callBus(
            bus, "StartServiceByName",
            [](sd_bus_message* m) { return SdBus().MessageAppend(m, "su", Service, 0U); },
            StartTimeoutUsec);
        if (started.Failure == TFailure::None)
            return std::nullopt;
        return started;
    }

    // By GeoClue's GClueAccuracyLevel values; none: no sensor.
    constexpr TKeyed<std::uint32_t, std::optional<TLocationSensorType>> accuracyTypes[] = {
        { 0, std::nullopt },
        { 1, TLocationSensorType::Lookup },
        { 4, TLocationSensorType::Lookup },
        { 5, TLocationSensorType::Triangulation },
        { 6, TLocationSensorType::Triangulation },
        { 8, TLocationSensorType::GPS },
    };

    // The sensor type for `level`, UnknownSensorType for a level GeoClue does not define, or
    // nothing when the level gives no sensor.
    std::optional<std::uint8_t> sensorTypeOf(std::uint32_t level)
    {
        const std::optional<TLocationSensorType>* type = FindKeyed(accuracyTypes, level);
        if (type == nullptr)
            return UnknownSensorType;
        if (!*type)
            return std::nullopt;
        return static_cast<std::uint8_t>(**type);
    }

    constexpr double NoSentinel = std::numeric_limits<double>::quiet_NaN();

    struct TLocationField {
        TProperty Property;
        TUnit Unit;
        const char* Member;
        double Unknown; // what GeoClue reports when it does not know the value
    };
    const TLocationField locationFields[] = {
        { TProperty::Latitude, TUnit::Degree, "Latitude", NoSentinel },
        { TProperty::Longitude, TUnit::Degree, "Longitude", NoSentinel },
        { TProperty::ErrorRadius, TUnit::Metre, "Accuracy", NoSentinel },
        { TProperty::Altitude, TUnit::Metre, "Altitude", std::numeric_limits<double>::lowest() },
        { TProperty::Speed, TUnit::MetrePerSecond, "Speed", -1.0 },
        { TProperty::TrueHeading, TUnit::Degree, "Heading", -1.0 },
    };

    TReading failedReading(TFailure failure, std::string reason = {})
    {
        switch (failure) {
        case TFailure::Denied:
            return TReading::Failed(TReadStatus::PermissionDenied, std::move(reason));
        case TFailure::Gone:
            return TReading::Failed(TReadStatus::DeviceGone, std::move(reason));
        case TFailure::None:
        case TFailure::Other:
            break;
        }
        return TReading::Failed(TReadStatus::NoData, std::move(reason));
    }

    std::string because(std::string_view what, const TCallResult& result)
    {
        std::string reason(what);
        if (!result.Message.empty())
            reason.append(": ").append(result.Message);
        return reason;
    }

    // One started GeoClue client, stopped again when it goes.
    class TClientSession {
    public:
        TClientSession(sd_bus* bus, std::string path)
            : bus_(bus)
            , path_(std::move(path))
        { }
        ~TClientSession()
        {
            if (started_)
                call(bus_, Service, path_.c_str(), ClientInterface, "Stop");
        }
        TClientSession(const TClientSession&) = delete;
        TClientSession& operator=(const TClientSession&) = delete;

        TFailure Configure(std::uint32_t accuracy)
        {
            const TFailure failure = setProperty("DesktopId",
                [](sd_bus_message* m) { return SdBus().MessageAppend(m, "v", "s", DesktopId); });
            if (failure != TFailure::None)
                return failure;
            return setProperty("RequestedAccuracyLevel", [accuracy](sd_bus_message* m) {
                return SdBus().MessageAppend(m, "v", "u", accuracy);
            });
        }

        // The path of the first location the client reports, if one comes in time.
        std::optional<std::string> Start(TFailure& failure)
        {
            sd_bus_slot* rawSlot = nullptr;
            if (SdBus().MatchSignal(bus_, &rawSlot, nullptr, path_.c_str(), ClientInterface,
                    "LocationUpdated", &TClientSession::onLocationUpdated, this)
                < 0)
                return std::nullopt;
            const TSlot slot(rawSlot);
            failure = call(bus_, Service, path_.c_str(), ClientInterface, "Start").Failure;
            if (failure != TFailure::None)
                return std::nullopt;
            started_ = true;
            location_ = pathProperty(getProperty(bus_, path_.c_str(), ClientInterface, "Location"))
                            .value_or(std::string());
            waitForLocation();
            if (!hasLocation())
                return std::nullopt;
            return location_;
        }

    private:
        TFailure setProperty(const char* name, const std::function<int(sd_bus_message*)>& value)
        {
            return call(bus_, Service, path_.c_str(), "org.freedesktop.DBus.Properties", "Set",
                [&](sd_bus_message* m) {
                    const int r = SdBus().MessageAppend(m, "ss", ClientInterface, name);
                    return r < 0 ? r : value(m);
                })
                .Failure;
        }

        void waitForLocation()
        {
            const auto deadline = TClock::now() + LocationTimeout;
            while (!hasLocation() && TClock::now() < deadline) {
                const int processed = SdBus().Process(bus_, nullptr);
                if (processed < 0)
                    return;
                if (processed > 0)
                    continue;
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - TClock::now());
                if (SdBus().Wait(bus_, static_cast<std::uint64_t>(std::max<long>(left.count(), 0)))
                    < 0)
                    return;
            }
        }

        static int onLocationUpdated(sd_bus_message* message, void* self, sd_bus_error*)
        {
            const char* previous = nullptr;
            const char* current = nullptr;
            if (SdBus().MessageRead(message, "oo", &previous, &current) > 0 && current)
                static_cast<TClientSession*>(self)->location_ = current;
            return 0;
        }

        // "/" is GeoClue's "no location yet".
        [[nodiscard]] bool hasLocation() const { return !location_.empty() && location_ != "/"; }

        sd_bus* bus_;
        std::string path_;
        bool started_ = false;
        std::string location_;
    };

    // Where the service was only activatable when it was listed, the accuracy it offers is
    // asked when a reading starts it.
    class TGeoClueReader final : public TSensorReader {
    public:
        explicit TGeoClueReader(std::optional<std::uint32_t> accuracy)
            : accuracy_(accuracy)
        { }

        TReading Read(std::uint8_t property) const override
        {
            const auto field = std::find_if(std::begin(locationFields), std::end(locationFields),
                [property](const TLocationField& f) {
                    return static_cast<std::uint8_t>(f.Property) == property;
                });
            if (field == std::end(locationFields))
                return {};
            const TBus bus = openSystemBus();
            if (!bus)
                return TReading::Failed(TReadStatus::DeviceGone, "no system bus");
            if (const std::optional<TCallResult> failed = startService(bus.get()))
                return failedReading(failed->Failure, because("GeoClue did not start", *failed));
            std::uint32_t accuracy = 0;
            if (accuracy_) {
                accuracy = *accuracy_;
            } else {
                const TCallResult level = getProperty(
                    bus.get(), ManagerPath, ManagerInterface, "AvailableAccuracyLevel");
                const std::optional<std::uint32_t> offered
                    = variantValue<std::uint32_t>(level, "u");
                if (!offered)
                    return failedReading(
                        level.Failure, because("GeoClue gave no accuracy level", level));
                if (*offered == 0)
                    return TReading::Failed(
                        TReadStatus::Unavailable, "GeoClue offers no location here");
                accuracy = *offered;
            }
            const TCallResult client
                = call(bus.get(), Service, ManagerPath, ManagerInterface, "GetClient");
            const std::optional<std::string> clientPath = objectPath(client);
            if (!clientPath)
                return failedReading(client.Failure, because("GeoClue gave no client", client));
            TClientSession session(bus.get(), *clientPath);
            TFailure failure = session.Configure(accuracy);
            if (failure != TFailure::None)
                return failedReading(failure, "GeoClue refused the client's settings");
            const std::optional<std::string> location = session.Start(failure);
            if (!location)
                return failedReading(failure,
                    failure == TFailure::None ? "GeoClue gave no location in time"
                                              : "GeoClue did not start locating");
            return valueOf(
                getProperty(bus.get(), location->c_str(), LocationInterface, field->Member),
                *field);
        }

    private:
        static TReading valueOf(const TCallResult& result, const TLocationField& field)
        {
            const std::optional<double> value = variantValue<double>(result, "d");
            if (!value)
                return failedReading(result.Failure, "GeoClue gave no number");
            if (!std::isfinite(*value) || *value == field.Unknown)
                return failedReading(result.Failure, "GeoClue does not know it");
            return { TReadStatus::Ok, *value };
        }

        std::optional<std::uint32_t> accuracy_;
    };

    std::shared_ptr<TCustomSensor> makeSensor(
        std::uint8_t type, std::optional<std::uint32_t> accuracy)
    {
        TSensorInit init;
        init.Identity.Name = "GeoClue";
        init.Identity.UniqueId = "geoclue2";
        init.Identity.Device = "geoclue2";
        init.Identity.Channel = "location";
        init.SensorType = type;
        for (const TLocationField& field : locationFields)
            init.Properties.push_back({ static_cast<std::uint8_t>(field.Property), field.Unit });
        init.Reader = std::make_shared<TGeoClueReader>(accuracy);
        return std::make_shared<TCustomLocationSensor>(std::move(init));
    }
} // namespace

void TGeoClueSource::Open(TSensorArray& sensors)
{
    const TBus bus = openSystemBus();
    if (!bus)
        return;
    if (!serviceRunning(bus.get())) {
        if (serviceActivatable(bus.get()))
            sensors.push_back(makeSensor(UnknownSensorType, std::nullopt));
        return;
    }
    // Not started again should it have ended since.
    const std::optional<std::uint32_t> level
        = variantValue<std::uint32_t>(getProperty(bus.get(), ManagerPath, ManagerInterface,
                                          "AvailableAccuracyLevel", TAutoStart::No),
            "u");
    if (!level)
        return;
    if (const std::optional<std::uint8_t> type = sensorTypeOf(*level))
        sensors.push_back(makeSensor(*type, *level));
}

} // namespace System::Sensors::Linux
