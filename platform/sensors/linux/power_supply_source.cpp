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
    // current_now of a battery that counts in energy and gives no power_now: its power, in µW.
    constexpr TQuantity currentAsPower { "current_now", "power", "power",
        TSensorCategory::Electrical, ord(TElectricalSensorType::ElectricalPower),
        ord(TCustomElectricalSensor::TProperty::Power), TUnit::Watt, -6 };

    // What a time left is worked out from: an amount, the amount when full, and the rate at
    // which it flows, in units whose ratio is hours. A battery that counts in energy but gives
    // no power_now gives its power as current_now, in µW: ACPI batteries in energy units do, and
    // upower and acpi read it so (25.83 "A" at 12.2 V would be 315 W).
    struct TBasis {
        std::string_view Amount;
        std::string_view Full;
        std::string_view Rate;
        std::string_view Design; // the amount when new
    };
    constexpr std::array<TBasis, 3> bases { {
        { "energy_now", "energy_full", "power_now", "energy_full_design" },
        { "charge_now", "charge_full", "current_now", "charge_full_design" },
        { "energy_now", "energy_full", "current_now", "energy_full_design" },
    } };

    // What stands in for an attribute a supply does not have, or what a reading is worked out
    // from where no attribute gives it.
    enum class TEstimate : std::uint8_t {
        None, // nothing: the reading is not listed
        ToEmpty, // the time worked out from the amount and its flow
        ToFull,
        Percentage, // the amount now of the amount when full, as upower works it out
        Rate, // the power of a battery that counts in energy
        Health, // the amount when full of the amount when new
        System, // a supply that names no scope powers the machine, as desktops read it
    };

    struct TStateRow {
        std::string_view Attribute; // empty where the reading is always worked out
        std::string_view Name;
        TUnit Unit;
        TReading (*Parse)(std::string_view text);
        TEstimate Estimate = TEstimate::None; // worked out where the attribute is missing
        TReadingMeaning Meaning = TReadingMeaning::Measured;
    };

    // In the order they are listed: first what upower's first lines say (state, percentage,
    // time left, rate), then the battery's health and the rest.
    constexpr std::array<TStateRow, 22> stateRows { {
        { "status", "Status", TUnit::None, &ParseBatteryStatus, TEstimate::None,
            TReadingMeaning::SupplyStatus },
        { "capacity", "Capacity", TUnit::Percent, &ParseBatteryCapacity, TEstimate::Percentage,
            TReadingMeaning::Capacity },
        { "capacity_level", "CapacityLevel", TUnit::None, &ParseBatteryCapacityLevel,
            TEstimate::None, TReadingMeaning::SupplyCapacityLevel },
        { "time_to_empty_now", "TimeToEmpty", TUnit::Second, &ParseSupplySeconds,
            TEstimate::ToEmpty, TReadingMeaning::TimeToEmpty },
        { "time_to_full_now", "TimeToFull", TUnit::Second, &ParseSupplySeconds, TEstimate::ToFull,
            TReadingMeaning::TimeToFull },
        { "", "EnergyRate", TUnit::Watt, nullptr, TEstimate::Rate, TReadingMeaning::Derived },
        { "", "HealthPercent", TUnit::Percent, nullptr, TEstimate::Health,
            TReadingMeaning::Derived },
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
        { "health", "Health", TUnit::None, &ParseSupplyHealth, TEstimate::None,
            TReadingMeaning::SupplyHealth },
        { "technology", "Technology", TUnit::None, &ParseSupplyTechnology, TEstimate::None,
            TReadingMeaning::SupplyTechnology },
        { "cycle_count", "CycleCount", TUnit::None, &ParseSupplyCount, TEstimate::None,
            TReadingMeaning::CycleCount },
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
        const TBasis* Basis = nullptr; // set where the reading is worked out from it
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

    TReading computed(double value, double resolution)
    {
        TReading reading = TReading::Number(value, resolution);
        reading.Source = "computed";
        reading.Note = TReading::TNote::Source;
        return reading;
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
                reading.Note = TReading::TNote::Reading;
                return reading;
            }
            if (item.Basis != nullptr) {
                switch (item.Row->Estimate) {
                case TEstimate::Percentage:
                    return ratio(item.Basis->Amount, item.Basis->Full, 0.1);
                case TEstimate::Health:
                    return ratio(item.Basis->Full, item.Basis->Design, 0.1);
                case TEstimate::Rate:
                    return rate(*item.Basis);
                default:
                    return estimate(*item.Basis, item.Row->Estimate == TEstimate::ToFull);
                }
            }
            return readParsed(
                attributePath(item.Row->Attribute), item.Row->Parse, isText(*item.Row));
        }

    private:
        [[nodiscard]] std::string attributePath(std::string_view attribute) const
        {
            return device() + std::string(attribute);
        }

        [[nodiscard]] TReading amount(std::string_view attribute) const
        {
            return readParsed(attributePath(attribute), &ParseBatteryAmount, false);
        }

        // `part` of `whole` in percent, to `step`.
        [[nodiscard]] TReading ratio(
            std::string_view part, std::string_view whole, double step) const
        {
            const TReading a = amount(part);
            const TReading b = amount(whole);
            for (const auto* r : { &a, &b }) {
                if (!r->Ok())
                    return *r;
            }
            if (b.Value == 0.0)
                return TReading::Failed(TReadStatus::NoData, std::string(whole) + " is 0");
            return computed(std::round(a.Value / b.Value * 100.0 / step) * step, step);
        }

        // The power flowing in or out, whichever way: power_now, or the µW current_now.
        [[nodiscard]] TReading rate(const TBasis& basis) const
        {
            TReading r = readParsed(attributePath(basis.Rate), &NumberFromText, false);
            if (!r.Ok())
                return r;
            r.Value = ScaleDecimal(std::fabs(r.Value), -6);
            if (basis.Rate == "current_now") {
                r.Source = "current_now in µW";
                r.Note = TReading::TNote::Source;
            }
            return r;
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
            const TReading now = amount(basis.Amount);
            const TReading rate = readParsed(attributePath(basis.Rate), &NumberFromText, false);
            const TReading full = toFull ? amount(basis.Full) : TReading::Number(0.0);
            for (const auto* part : { &now, &rate, &full }) {
                if (!part->Ok())
                    return *part;
            }
            // Some batteries give the rate a sign by its direction.
            const double flow = ScaleDecimal(std::fabs(rate.Value), -6);
            if (flow == 0.0)
                return TReading::Failed(
                    TReadStatus::NoData, std::string(basis.Rate) + " is 0: nothing flows");
            const double left = toFull ? std::max(full.Value - now.Value, 0.0) : now.Value;
            // To the second: the rate changes from one moment to the next, so finer is noise.
            return computed(std::round(left / flow * 3600.0), 1.0);
        }
    };

    class TQuantityReader final : public TSensorReader {
    public:
        TQuantityReader(std::string path, int exponent, std::string_view note)
            : path_(std::move(path))
            , exponent_(exponent)
            , note_(note)
        { }
        TReading Read(std::uint8_t) const override
        {
            TReading reading = ReadNumber(path_);
            reading.Value = ScaleDecimal(reading.Value, exponent_);
            if (!note_.empty()) {
                reading.Source = note_;
                reading.Note = TReading::TNote::Source;
            }
            return reading;
        }

    private:
        std::string path_;
        int exponent_;
        std::string note_; // how the value is read, where the attribute's name does not say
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

    // A battery that counts in energy and gives its power as current_now, in µW.
    bool powerAsCurrent(const std::vector<std::string>& names)
    {
        return has(names, "energy_now") && !has(names, "charge_now") && !has(names, "power_now")
            && has(names, "current_now");
    }

    const TBasis* basisFor(const std::vector<std::string>& names, TEstimate estimate)
    {
        for (const TBasis& basis : bases) {
            // A percentage or health needs no rate, a time to empty or a rate no full amount.
            const bool needsFull = estimate == TEstimate::ToFull
                || estimate == TEstimate::Percentage || estimate == TEstimate::Health;
            if (!has(names, basis.Amount) || (needsFull && !has(names, basis.Full)))
                continue;
            if (estimate == TEstimate::Percentage)
                return &basis;
            if (estimate == TEstimate::Health) {
                if (has(names, basis.Design))
                    return &basis;
                continue;
            }
            const bool rateFits = basis.Rate == "power_now" || basis.Amount == "charge_now"
                || powerAsCurrent(names);
            if (!rateFits || !has(names, basis.Rate))
                continue;
            if (estimate == TEstimate::Rate) {
                if (basis.Amount == "energy_now")
                    return &basis;
                continue;
            }
            if (has(names, "status"))
                return &basis;
        }
        return nullptr;
    }

    std::vector<TStateItem> stateItems(const std::vector<std::string>& names)
    {
        std::vector<TStateItem> items;
        for (const TStateRow& row : stateRows) {
            if (!row.Attribute.empty() && has(names, row.Attribute))
                items.push_back({ &row, nullptr });
            else if (row.Estimate == TEstimate::System)
                items.push_back({ &row, nullptr, true });
            else if (row.Estimate != TEstimate::None) {
                if (const TBasis* basis = basisFor(names, row.Estimate))
                    items.push_back({ &row, basis });
            }
        }
        // The level stands in for a percentage: where there is one, it is not listed.
        const bool percent = std::any_of(items.begin(), items.end(),
            [](const TStateItem& item) { return item.Row->Name == "Capacity"; });
        if (percent)
            std::erase_if(
                items, [](const TStateItem& item) { return item.Row->Name == "CapacityLevel"; });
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
        // A peripheral's battery (hidpp_battery_0) is headed by what it powers, its model_name,
        // as upower names it; its key stays the supply's.
        std::string heading = sysName;
        if (unpadded(device.Label("scope")) == "Device") {
            if (std::string model = unpadded(device.Label("model_name")); !model.empty())
                heading = std::move(model);
        }
        const std::shared_ptr<const TDeviceRecord> record
            = UdevDeviceRecord(device, std::move(heading), TDeviceKeying::SysName);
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
        const bool powerInCurrent = powerAsCurrent(list.Names);
        for (const TQuantity& quantity : quantities) {
            if (!has(list.Names, quantity.Attribute))
                continue;
            const bool asPower = powerInCurrent && quantity.Attribute == "current_now";
            const TQuantity& q = asPower ? currentAsPower : quantity;
            TSensorInit init = supplyInit(
                device, sysName + " " + std::string(q.Word), q.Channel, record, q.Word);
            init.SensorType = q.SensorType;
            init.Properties = { { q.Property, q.Unit } };
            init.Reader = std::make_shared<TQuantityReader>(
                device.AttributePath(q.Attribute), q.Exponent, asPower ? "current_now in µW" : "");
            sensors.push_back(CreateKindSensor(q.Category, std::move(init)));
        }
    }
} // namespace

const TUdevSourceUnit PowerSupplySourceUnit { "power_supply", "power_supply", &discover };

} // namespace System::Sensors::Linux
