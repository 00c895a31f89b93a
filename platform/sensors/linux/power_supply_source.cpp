// Batteries and UPSs: one sensor per quantity the supply reports. A supply with a hwmon child is
// left to hwmon, which lists it already.
#include "linux_sensor.h"
#include "sources.h"

#include <algorithm>
#include <array>

namespace System::Sensors::Linux {

namespace {
    struct Quantity {
        std::string_view Attribute;
        std::string_view Channel;
        TSensorCategory Category;
        std::uint8_t SensorType;
        std::uint8_t Property;
        std::string_view Unit;
        double Factor; // from the unit of the power-supply ABI
    };

    template <class E> constexpr std::uint8_t ord(E e) noexcept
    {
        return static_cast<std::uint8_t>(e);
    }

    constexpr std::array<Quantity, 4> quantities { {
        { "voltage_now", "voltage", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Voltage), ord(TCustomElectricalSensor::TProperty::Voltage),
            "V", 1e-6 },
        { "current_now", "current", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Current), ord(TCustomElectricalSensor::TProperty::Current),
            "A", 1e-6 },
        { "power_now", "power", TSensorCategory::Electrical,
            ord(TElectricalSensorType::ElectricalPower),
            ord(TCustomElectricalSensor::TProperty::Power), "W", 1e-6 },
        { "temp", "temp", TSensorCategory::Environmental,
            ord(TEnvironmentalSensorType::Temperature),
            ord(TCustomEnvironmentalSensor::TProperty::Temperature), "\u00B0C", 0.1 },
    } };

    constexpr std::array<std::string_view, 2> listedTypes { "Battery", "UPS" };

    class QuantityReader final : public TSensorReader {
    public:
        QuantityReader(std::string path, double factor)
            : path_(std::move(path))
            , factor_(factor)
        { }
        TReading Read(std::uint8_t) const override
        {
            TReading reading = ReadNumber(path_);
            reading.Value *= factor_;
            return reading;
        }

    private:
        std::string path_;
        double factor_;
    };

    bool hasHwmonChild(const std::vector<std::string>& names)
    {
        return std::any_of(names.begin(), names.end(),
            [](const std::string& n) { return n.starts_with("hwmon"); });
    }

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        const TSysfsText type = device.Attribute("type");
        if (!type.Ok()
            || std::find(listedTypes.begin(), listedTypes.end(), type.Value) == listedTypes.end())
            return;
        const TSysfsList list = ReadDirectory(device.SysPath());
        if (!list.Ok() || hasHwmonChild(list.Names))
            return;
        const std::string sysName = device.SysName();
        for (const Quantity& q : quantities) {
            if (std::find(list.Names.begin(), list.Names.end(), q.Attribute) == list.Names.end())
                continue;
            TSensorInit init;
            init.Identity
                = DeviceIdentity(device, sysName + " " + std::string(q.Channel), q.Channel);
            for (auto [field, attribute] :
                { std::pair { &init.Identity.Manufacturer, "manufacturer" },
                    std::pair { &init.Identity.Model, "model_name" },
                    std::pair { &init.Identity.SerialNo, "serial_number" } }) {
                if (std::string label = device.Label(attribute); !label.empty())
                    *field = std::move(label);
            }
            init.SensorType = q.SensorType;
            init.Properties = { { q.Property, q.Unit } };
            init.Reader
                = std::make_shared<QuantityReader>(device.AttributePath(q.Attribute), q.Factor);
            sensors.push_back(NewKindSensor(q.Category, std::move(init)));
        }
    }
} // namespace

const TUdevSourceUnit PowerSupplySourceUnit { "power_supply", "power_supply", &discover };

} // namespace System::Sensors::Linux
