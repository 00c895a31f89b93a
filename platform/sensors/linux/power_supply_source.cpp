// Power supplies of every type (Battery, UPS, Mains, USB, Wireless): one Electrical sensor per
// supply, named after it, that carries the supply's state as extra readings, and beside it one
// sensor per quantity the supply measures (voltage, current, power, temperature).
//
// Where the supply has a hwmon child, hwmon lists those quantities already and the supply gives
// only its own sensor. Each extra reading is listed where the supply has its attribute; the
// capacity level only where there is no capacity in percent, for which it stands in. A time to
// empty or to full that the supply does not give is worked out from its energy (or charge) and
// its power (or current), the reading's source saying so. Every supply has a Scope: one that
// names none is System ("assumed"), as the desktop's power service takes it, so that a query for
// the machine's own batteries finds a laptop's ACPI battery, which never names one.
#include "battery.h"
#include "linux_sensor.h"
#include "sources.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace System::Sensors::Linux {

namespace {
    template <class E> constexpr std::uint8_t ord(E e) noexcept
    {
        return static_cast<std::uint8_t>(e);
    }

    struct TQuantity {
        std::string_view Attribute;
        std::string_view Channel; // of the unique id
        std::string_view Word; // of the name
        TSensorCategory Category;
        std::uint8_t SensorType;
        std::uint8_t Property;
        TUnit Unit;
        int Exponent; // the ABI gives the value in 10^Exponent of Unit
    };

    constexpr std::array<TQuantity, 4> quantities { {
        { "voltage_now", "voltage", "voltage", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Voltage), ord(TCustomElectricalSensor::TProperty::Voltage),
            TUnit::Volt, -6 },
        { "current_now", "current", "current", TSensorCategory::Electrical,
            ord(TElectricalSensorType::Current), ord(TCustomElectricalSensor::TProperty::Current),
            TUnit::Ampere, -6 },
        { "power_now", "power", "power", TSensorCategory::Electrical,
            ord(TElectricalSensorType::ElectricalPower),
            ord(TCustomElectricalSensor::TProperty::Power), TUnit::Watt, -6 },
        { "temp", "temp", "temperature", TSensorCategory::Environmental,
            ord(TEnvironmentalSensorType::Temperature),
            ord(TCustomEnvironmentalSensor::TProperty::Temperature), TUnit::Celsius, -1 },
    } };

    // What a time left is worked out from: an amount, the amount when full, and the rate at
    // which it flows, in units whose ratio is hours.
    struct TBasis {
        std::string_view Amount;
        std::string_view Full;
        std::string_view Rate;
    };
    constexpr std::array<TBasis, 2> bases { {
        { "energy_now", "energy_full", "power_now" },
        { "charge_now", "charge_full", "current_now" },
    } };

    // What stands in for an attribute a supply does not have.
    enum class TEstimate : std::uint8_t {
        None, // nothing: the reading is not listed
        ToEmpty, // the time worked out from the amount and its flow
        ToFull,
        System, // a supply that names no scope powers the machine, as desktops read it
    };

    struct TStateRow {
        std::string_view Attribute;
        std::string_view Name;
        TUnit Unit;
        TReading (*Parse)(std::string_view text);
        TEstimate Estimate = TEstimate::None; // worked out where the attribute is missing
        TReadingMeaning Meaning = TReadingMeaning::Measured;
    };

    // In the order they are listed.
    constexpr std::array<TStateRow, 20> stateRows { {
        { "capacity", "Capacity", TUnit::Percent, &ParseBatteryCapacity, TEstimate::None,
            TReadingMeaning::Capacity },
        { "capacity_level", "CapacityLevel", TUnit::None, &ParseBatteryCapacityLevel,
            TEstimate::None, TReadingMeaning::SupplyCapacityLevel },
        { "energy_now", "Energy", TUnit::WattHour, &ParseBatteryAmount, TEstimate::None,
            TReadingMeaning::StoredEnergy },
        { "energy_full", "EnergyFull", TUnit::WattHour, &ParseBatteryAmount, TEstimate::None,
            TReadingMeaning::StoredEnergyFull },
        { "energy_full_design", "EnergyFullDesign", TUnit::WattHour, &ParseBatteryAmount,
            TEstimate::None, TReadingMeaning::StoredEnergyFullDesign },
        { "charge_now", "Charge", TUnit::AmpereHour, &ParseBatteryAmount, TEstimate::None,
            TReadingMeaning::StoredCharge },
        { "charge_full", "ChargeFull", TUnit::AmpereHour, &ParseBatteryAmount, TEstimate::None,
            TReadingMeaning::StoredChargeFull },
        { "charge_full_design", "ChargeFullDesign", TUnit::AmpereHour, &ParseBatteryAmount,
            TEstimate::None, TReadingMeaning::StoredChargeFullDesign },
        { "status", "Status", TUnit::None, &ParseBatteryStatus, TEstimate::None,
            TReadingMeaning::SupplyStatus },
        { "health", "Health", TUnit::None, &ParseSupplyHealth, TEstimate::None,
            TReadingMeaning::SupplyHealth },
        { "technology", "Technology", TUnit::None, &ParseSupplyTechnology, TEstimate::None,
            TReadingMeaning::SupplyTechnology },
        { "cycle_count", "CycleCount", TUnit::None, &ParseSupplyCount, TEstimate::None,
            TReadingMeaning::CycleCount },
        { "time_to_empty_now", "TimeToEmpty", TUnit::Second, &ParseSupplySeconds,
            TEstimate::ToEmpty, TReadingMeaning::TimeToEmpty },
        { "time_to_full_now", "TimeToFull", TUnit::Second, &ParseSupplySeconds, TEstimate::ToFull,
            TReadingMeaning::TimeToFull },
        { "charge_control_start_threshold", "ChargeStartLimit", TUnit::Percent,
            &ParseBatteryCapacity, TEstimate::None, TReadingMeaning::ChargeStartLimit },
        { "charge_control_end_threshold", "ChargeEndLimit", TUnit::Percent, &ParseBatteryCapacity,
            TEstimate::None, TReadingMeaning::ChargeEndLimit },
        { "present", "Present", TUnit::None, &ParseSupplyCount, TEstimate::None,
            TReadingMeaning::Present },
        { "online", "Online", TUnit::None, &ParseSupplyCount, TEstimate::None,
            TReadingMeaning::Online },
        { "usb_type", "UsbType", TUnit::None, &ParseUsbType, TEstimate::None,
            TReadingMeaning::SupplyUsbType },
        { "scope", "Scope", TUnit::None, &ParseSupplyScope, TEstimate::System,
            TReadingMeaning::SupplyScope },
    } };

    bool isText(const TStateRow& row) noexcept
    {
        return row.Unit == TUnit::None && row.Parse != &ParseSupplyCount;
    }

    struct TStateItem {
        const TStateRow* Row;
        const TBasis* Basis = nullptr; // set where the time is worked out
        bool Assumed = false; // the scope that stands in for none
    };

    TReading readParsed(const std::string& path, TReading (*parse)(std::string_view), bool text)
    {
        const TSysfsText value = ReadAttribute(path);
        if (value.Ok())
            return parse(value.Value);
        TReading failed = FailedRead(path, value.Error);
        failed.IsText = text;
        return failed;
    }

    // Below the supply's directory, which ends in '/'.
    class TSupplyReader final : public TDeviceReader<TStateItem> {
    public:
        using TDeviceReader::TDeviceReader;
        TReading Read(std::uint8_t) const override { return {}; }
        TReading ReadExtra(std::size_t index) const override
        {
            if (index >= parts().size())
                return {};
            const TStateItem& item = parts()[index];
            if (item.Assumed) {
                TReading reading = TReading::OfText("System");
                reading.Source = "assumed";
                return reading;
            }
            if (item.Basis != nullptr)
                return estimate(*item.Basis, item.Row->Estimate == TEstimate::ToFull);
            return readParsed(
                attributePath(item.Row->Attribute), item.Row->Parse, isText(*item.Row));
        }

    private:
        [[nodiscard]] std::string attributePath(std::string_view attribute) const
        {
            return device() + std::string(attribute);
        }

        // The hours the battery takes to empty or to fill at the rate it has now, in seconds.
        [[nodiscard]] TReading estimate(const TBasis& basis, bool toFull) const
        {
            const TReading status = readParsed(attributePath("status"), &ParseBatteryStatus, true);
            if (!status.Ok()) {
                TReading failed = status;
                failed.IsText = false;
                return failed;
            }
            const std::string_view wanted = toFull ? "Charging" : "Discharging";
            if (status.Text != wanted)
                return TReading::Failed(TReadStatus::NoData,
                    "the battery is " + status.Text + ", not " + std::string(wanted));
            const TReading amount
                = readParsed(attributePath(basis.Amount), &ParseBatteryAmount, false);
            const TReading rate = readParsed(attributePath(basis.Rate), &NumberFromText, false);
            const TReading full = toFull
                ? readParsed(attributePath(basis.Full), &ParseBatteryAmount, false)
                : TReading::Number(0.0);
            for (const auto* part : { &amount, &rate, &full }) {
                if (!part->Ok())
                    return *part;
            }
            // Some batteries give the rate a sign by its direction.
            const double flow = ScaleDecimal(std::fabs(rate.Value), -6);
            if (flow == 0.0)
                return TReading::Failed(
                    TReadStatus::NoData, std::string(basis.Rate) + " is 0: nothing flows");
            const double left = toFull ? std::max(full.Value - amount.Value, 0.0) : amount.Value;
            // To the second: the rate changes from one moment to the next, so finer is noise.
            TReading reading = TReading::Number(std::round(left / flow * 3600.0), 1.0);
            reading.Source = "computed";
            return reading;
        }
    };

    class TQuantityReader final : public TSensorReader {
    public:
        TQuantityReader(std::string path, int exponent)
            : path_(std::move(path))
            , exponent_(exponent)
        { }
        TReading Read(std::uint8_t) const override
        {
            TReading reading = ReadNumber(path_);
            reading.Value = ScaleDecimal(reading.Value, exponent_);
            return reading;
        }

    private:
        std::string path_;
        int exponent_;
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

    const TBasis* basisFor(const std::vector<std::string>& names, TEstimate estimate)
    {
        for (const TBasis& basis : bases) {
            if (has(names, "status") && has(names, basis.Amount) && has(names, basis.Rate)
                && (estimate != TEstimate::ToFull || has(names, basis.Full)))
                return &basis;
        }
        return nullptr;
    }

    std::vector<TStateItem> stateItems(const std::vector<std::string>& names)
    {
        std::vector<TStateItem> items;
        const bool percent = has(names, "capacity");
        for (const TStateRow& row : stateRows) {
            if (row.Parse == &ParseBatteryCapacityLevel && percent)
                continue;
            if (has(names, row.Attribute))
                items.push_back({ &row, nullptr });
            else if (row.Estimate == TEstimate::System)
                items.push_back({ &row, nullptr, true });
            else if (row.Estimate != TEstimate::None) {
                if (const TBasis* basis = basisFor(names, row.Estimate))
                    items.push_back({ &row, basis });
            }
        }
        return items;
    }

    // Device text without the padding some firmware gives it (serial_number="  859").
    std::string unpadded(std::string text)
    {
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return {};
        const std::size_t last = text.find_last_not_of(" \t");
        return text.substr(first, last - first + 1);
    }

    TSensorInit supplyInit(const TDevice& device, std::string name, std::string_view channel,
        const std::shared_ptr<const TDeviceRecord>& record, std::string_view label = {})
    {
        TSensorInit init;
        init.Identity = DeviceIdentity(device, std::move(name), channel);
        init.Identity.Label = label;
        init.Device = record;
        for (auto [field, attribute] : { std::pair { &init.Identity.Manufacturer, "manufacturer" },
                 std::pair { &init.Identity.Model, "model_name" },
                 std::pair { &init.Identity.SerialNo, "serial_number" } }) {
            if (std::string text = unpadded(device.Label(attribute)); !text.empty())
                *field = std::move(text);
        }
        return init;
    }

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        const TSysfsList list = ReadDirectory(device.SysPath());
        if (!list.Ok())
            return;
        const std::string sysName = device.SysName();
        const std::shared_ptr<const TDeviceRecord> record
            = UdevDeviceRecord(device, sysName, TDeviceKeying::SysName);
        TSensorInit supply = supplyInit(device, sysName, "supply", record);
        supply.SensorType = UnknownSensorType;
        std::vector<TStateItem> items = stateItems(list.Names);
        for (const TStateItem& item : items)
            supply.Extras.push_back(
                { std::string(item.Row->Name), item.Row->Unit, false, item.Row->Meaning });
        supply.Reader = std::make_shared<TSupplyReader>(device.AttributePath(""), std::move(items));
        sensors.push_back(CreateKindSensor(TSensorCategory::Electrical, std::move(supply)));
        if (hasHwmonChild(list.Names))
            return;
        for (const TQuantity& q : quantities) {
            if (!has(list.Names, q.Attribute))
                continue;
            TSensorInit init = supplyInit(
                device, sysName + " " + std::string(q.Word), q.Channel, record, q.Word);
            init.SensorType = q.SensorType;
            init.Properties = { { q.Property, q.Unit } };
            init.Reader
                = std::make_shared<TQuantityReader>(device.AttributePath(q.Attribute), q.Exponent);
            sensors.push_back(CreateKindSensor(q.Category, std::move(init)));
        }
    }
} // namespace

const TUdevSourceUnit PowerSupplySourceUnit { "power_supply", "power_supply", &discover };

} // namespace System::Sensors::Linux
