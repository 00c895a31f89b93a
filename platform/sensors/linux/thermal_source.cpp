// Thermal zones (/sys/class/thermal/thermal_zoneN): the temperatures that no hwmon device lists
// (x86_pkg_temp, most ARM SoCs' cpu-thermal), one Temperature sensor per zone, named by the
// zone's type, its trip points as limits. A zone with a hwmon child is hwmon's, which lists it
// with the zone's trip points; so are the later zones of its type, which that one hwmon device
// lists as temp2, temp3, ... Cooling devices share the subsystem and are no sensors.
#include "linux_sensor.h"
#include "sources.h"
#include "thermal_zone.h"

#include <algorithm>
#include <optional>

namespace System::Sensors::Linux {

namespace {
    constexpr double MilliDegrees = 1000.0;

    class TZoneReader final : public TSensorReader {
    public:
        explicit TZoneReader(std::string zonePath)
            : zonePath_(std::move(zonePath))
        { }

        TReading Read(std::uint8_t) const override
        {
            TReading reading = ZoneDisabled(zonePath_)
                ? TReading::Failed(TReadStatus::Unavailable, "the zone is disabled")
                : ReadNumber(zonePath_ + "/temp");
            if (reading.Ok())
                reading.Value /= MilliDegrees;
            if (reading.Status != TReadStatus::DeviceGone)
                ReadTripPoints(zonePath_, reading);
            return reading;
        }

    private:
        std::string zonePath_;
    };

    // Whether the directory at `path` has a hwmon child; none where it cannot be listed.
    std::optional<bool> hasHwmonChild(const std::string& path)
    {
        const TSysfsList list = ReadDirectory(path);
        if (!list.Ok())
            return std::nullopt;
        return std::any_of(list.Names.begin(), list.Names.end(),
            [](const std::string& n) { return n.starts_with("hwmon"); });
    }

    // Whether hwmon lists the zone's temperature: through its own hwmon child, or through the
    // one of the first zone of its type. A zone whose directory cannot be listed may be
    // hwmon's: it is left out rather than listed twice.
    bool listedByHwmon(const TDevice& zone, const std::string& type)
    {
        const std::optional<bool> own = hasHwmonChild(zone.SysPath());
        if (own.value_or(true))
            return true;
        const std::vector<std::string> ofType
            = type.empty() ? std::vector<std::string> {} : ZonesOfType(type);
        return !ofType.empty() && hasHwmonChild(ofType.front()).value_or(false);
    }

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        const std::string sysName = device.SysName();
        if (!sysName.starts_with("thermal_zone"))
            return;
        const TSysfsText type = device.Attribute("type");
        if (listedByHwmon(device, type.Ok() ? type.Value : std::string()))
            return;
        // A zone whose type cannot be read is still a temperature: it goes by its own name.
        std::string name = device.Label("type");
        TSensorInit init;
        if (name.empty())
            name = sysName;
        init.Device = UdevDeviceRecord(device, name, TDeviceKeying::SysName);
        init.Identity = DeviceIdentity(device, std::move(name), "temp");
        init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
        init.Properties
            = { { static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature),
                TUnit::Celsius } };
        init.Reader = std::make_shared<TZoneReader>(device.SysPath());
        sensors.push_back(CreateKindSensor(TSensorCategory::Environmental, std::move(init)));
    }
} // namespace

const TUdevSourceUnit ThermalSourceUnit { "thermal", "thermal", &discover };

} // namespace System::Sensors::Linux
