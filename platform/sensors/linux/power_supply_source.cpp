// Batteries and UPSs: one sensor per quantity the supply reports. A supply with a hwmon child is
// left to hwmon, which lists it already.
//
// The battery's state (capacity, energy or charge, status) goes with its Voltage sensor as
// extra readings, one for each attribute the supply has; the capacity level only where there
// is no capacity in percent, for which it stands in. A supply that gives its state but no
// voltage_now still gets that Voltage sensor, without the Voltage property: its charge is the
// first thing anyone looks for.
#include "battery.h"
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
        TUnit Unit;
        int Exponent; // the ABI gives the value in 10^Exponent of Unit
    };

    template <class E> constexpr std::uint8_t ord(E e) noexcept
    {
        return static_cast<std::uint8_t>(e);
    }

    constexpr std::array<Quantity, 4> quantities { {
        { "voltage_now", "voltage", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Voltage), ord(TCustomElectricalSensor::TProperty::Voltage),
            TUnit::Volt, -6 },
        { "current_now", "current", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Current), ord(TCustomElectricalSensor::TProperty::Current),
            TUnit::Ampere, -6 },
        { "power_now", "power", TSensorCategory::Electrical,
            ord(TElectricalSensorType::ElectricalPower),
            ord(TCustomElectricalSensor::TProperty::Power), TUnit::Watt, -6 },
        { "temp", "temp", TSensorCategory::Environmental,
            ord(TEnvironmentalSensorType::Temperature),
            ord(TCustomEnvironmentalSensor::TProperty::Temperature), TUnit::Celsius, -1 },
    } };

    struct StateReading {
        std::string_view Attribute;
        std::string_view Name;
        TUnit Unit;
        TReading (*Parse)(std::string_view text);
    };

    // In the order they are listed.
    constexpr std::array<StateReading, 7> stateReadings { {
        { "capacity", "Capacity", TUnit::Percent, &ParseBatteryCapacity },
        { "capacity_level", "CapacityLevel", TUnit::None, &ParseBatteryCapacityLevel },
        { "energy_now", "Energy", TUnit::WattHour, &ParseBatteryAmount },
        { "energy_full", "EnergyFull", TUnit::WattHour, &ParseBatteryAmount },
        { "charge_now", "Charge", TUnit::AmpereHour, &ParseBatteryAmount },
        { "charge_full", "ChargeFull", TUnit::AmpereHour, &ParseBatteryAmount },
        { "status", "Status", TUnit::None, &ParseBatteryStatus },
    } };

    constexpr std::array<std::string_view, 2> listedTypes { "Battery", "UPS" };

    struct StatePath {
        std::string Path;
        const StateReading* Reading;
    };

    class QuantityReader final : public TSensorReader {
    public:
        QuantityReader(std::string path, int exponent, std::vector<StatePath> state)
            : path_(std::move(path))
            , exponent_(exponent)
            , state_(std::move(state))
        { }
        TReading Read(std::uint8_t) const override
        {
            TReading reading = ReadNumber(path_);
            reading.Value = ScaleDecimal(reading.Value, exponent_);
            return reading;
        }
        TReading ReadExtra(std::size_t index) const override
        {
            if (index >= state_.size())
                return {};
            const StatePath& state = state_[index];
            const TSysfsText text = ReadAttribute(state.Path);
            if (text.Ok())
                return state.Reading->Parse(text.Value);
            TReading failed = FailedRead(state.Path, text.Error);
            failed.IsText = state.Reading->Unit == TUnit::None;
            return failed;
        }

    private:
        std::string path_;
        int exponent_;
        std::vector<StatePath> state_;
    };

    bool has(const std::vector<std::string>& names, std::string_view name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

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
        std::vector<StatePath> state;
        const bool percent = has(list.Names, "capacity");
        for (const StateReading& r : stateReadings) {
            const bool standIn = r.Parse == &ParseBatteryCapacityLevel;
            if (has(list.Names, r.Attribute) && !(standIn && percent))
                state.push_back({ device.AttributePath(r.Attribute), &r });
        }
        const std::string sysName = device.SysName();
        for (const Quantity& q : quantities) {
            const bool present = has(list.Names, q.Attribute);
            const bool carriesState = &q == &quantities.front() && !state.empty();
            if (!present && !carriesState)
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
            if (present)
                init.Properties = { { q.Property, q.Unit } };
            if (carriesState) {
                for (const StatePath& s : state)
                    init.Extras.push_back({ std::string(s.Reading->Name), s.Reading->Unit });
            }
            init.Reader = std::make_shared<QuantityReader>(device.AttributePath(q.Attribute),
                q.Exponent, carriesState ? std::move(state) : std::vector<StatePath> {});
            sensors.push_back(CreateKindSensor(q.Category, std::move(init)));
        }
    }
} // namespace

const TUdevSourceUnit PowerSupplySourceUnit { "power_supply", "power_supply", &discover };

} // namespace System::Sensors::Linux
