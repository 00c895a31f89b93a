// Powercap zones (/sys/class/powercap/intel-rapl:*, which AMD processors give too): one
// Electrical/ElectricalPower sensor per zone and subzone, named by the zone's `name` (package-0,
// core, uncore, dram, psys). Its Power comes from two readings of the zone's energy counter,
// which is also its extra reading Energy (J); its constraints' power limits are the limits of
// its Power, by the constraints' names.
//
// The counters are root's since Linux 5.10 (a side channel): for anyone else the zone is listed
// all the same and its readings say why they are missing.
#include "linux_sensor.h"
#include "powercap.h"
#include "sources.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>

namespace System::Sensors::Linux {

void TEnergyRate::Start(const TEnergySample& sample) noexcept
{
    last_ = sample;
}

TReading TEnergyRate::Next(const TEnergySample& sample)
{
    if (!last_) {
        last_ = sample;
        return TReading::Failed(TReadStatus::NoData,
            "the first reading of the energy counter: the power takes a second one");
    }
    const auto elapsed = sample.Time - last_->Time;
    if (elapsed < MinEnergyInterval) {
        if (power_)
            return *power_;
        return TReading::Failed(
            TReadStatus::NoData, "the energy counter was read again too soon for a power");
    }
    const TEnergySample from = *last_;
    last_ = sample;
    std::uint64_t used = 0;
    if (sample.Microjoules >= from.Microjoules) {
        used = sample.Microjoules - from.Microjoules;
    } else if (range_ && from.Microjoules <= *range_
        && *range_ - from.Microjoules + sample.Microjoules <= *range_ / 2) {
        used = *range_ - from.Microjoules + sample.Microjoules;
    } else {
        power_.reset();
        return TReading::Failed(TReadStatus::Invalid,
            "the energy counter ran backwards without wrapping, from "
                + std::to_string(from.Microjoules) + " to " + std::to_string(sample.Microjoules)
                + " \u00B5J");
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    power_ = TReading::Number(ScaleDecimal(static_cast<double>(used), -6) / seconds);
    return *power_;
}

namespace {
    constexpr auto PowerProperty
        = static_cast<std::uint8_t>(TCustomElectricalSensor::TProperty::Power);

    // A whole number of µJ, as the counters give it.
    bool parseCount(std::string_view text, std::uint64_t& value) noexcept
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    }

    // The numbers N of a zone's constraint_N_power_limit_uw, in order.
    std::vector<int> constraintNumbers(const std::vector<std::string>& names)
    {
        constexpr std::string_view Prefix = "constraint_";
        constexpr std::string_view Suffix = "_power_limit_uw";
        std::vector<int> numbers;
        for (const std::string& name : names) {
            if (!name.starts_with(Prefix) || !name.ends_with(Suffix))
                continue;
            const std::string_view digits = std::string_view(name).substr(
                Prefix.size(), name.size() - Prefix.size() - Suffix.size());
            int n = 0;
            const auto [end, error]
                = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
                numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Each constraint's power limit, by the constraint's name (long_term, short_term,
    // peak_power), in W; one that cannot be read among the limit errors, with why.
    void readConstraints(const std::string& zone, const std::vector<int>& numbers, TReading& into)
    {
        for (const int n : numbers) {
            const std::string base = zone + "constraint_" + std::to_string(n) + "_";
            const std::string label = ReadLimitName(base + "name",
                "constraint_" + std::to_string(n), "the constraint has no name", into);
            if (label.empty())
                continue;
            const TSysfsText limit = ReadAttribute(base + "power_limit_uw");
            std::uint64_t microwatts = 0;
            if (!limit.Ok())
                into.LimitErrors.push_back(
                    { label, FailedRead(base + "power_limit_uw", limit.Error).Reason });
            else if (!parseCount(limit.Value, microwatts))
                into.LimitErrors.push_back(
                    { label, QuoteDeviceText(limit.Value) + " is no power" });
            else
                into.Limits.push_back({ label, ScaleDecimal(static_cast<double>(microwatts), -6) });
        }
    }

    class TZoneReader final : public TSensorReader {
    public:
        TZoneReader(std::string zone, std::optional<std::uint64_t> range, std::vector<int> limits)
            : zone_(std::move(zone))
            , counter_(zone_ + "energy_uj")
            , constraints_(std::move(limits))
            , rate_(range)
        { }
        // The power since the last reading, with the constraints' limits whatever its status:
        // anyone may read them.
        TReading Read(std::uint8_t property) const override
        {
            if (property != PowerProperty)
                return {};
            TReading power = this->power();
            readConstraints(zone_, constraints_, power);
            return power;
        }
        TReading ReadExtra(std::size_t index) const override
        {
            if (index != 0)
                return {};
            TEnergySample sample;
            TReading failed;
            if (!this->sample(sample, failed))
                return failed;
            return TReading::Number(
                ScaleDecimal(static_cast<double>(sample.Microjoules), -6), 1e-6);
        }
        bool PrimeRates() const override
        {
            TEnergySample sample;
            TReading failed;
            if (this->sample(sample, failed)) {
                const std::lock_guard lock(mutex_);
                rate_.Start(sample);
            }
            return true;
        }

    private:
        [[nodiscard]] TReading power() const
        {
            TEnergySample sample;
            TReading failed;
            if (!this->sample(sample, failed))
                return failed;
            const std::lock_guard lock(mutex_);
            return rate_.Next(sample);
        }

        bool sample(TEnergySample& sample, TReading& failed) const
        {
            const TSysfsText text = ReadAttribute(counter_);
            sample.Time = std::chrono::steady_clock::now();
            if (!text.Ok()) {
                failed = FailedRead(counter_, text.Error);
                if (failed.Status == TReadStatus::PermissionDenied)
                    failed.Reason = "the energy counters are root's";
                return false;
            }
            if (!parseCount(text.Value, sample.Microjoules)) {
                failed = TReading::Failed(TReadStatus::Unavailable,
                    "energy_uj: " + QuoteDeviceText(text.Value) + " is no count");
                return false;
            }
            return true;
        }

        std::string zone_; // ends in '/'
        std::string counter_;
        std::vector<int> constraints_;
        mutable std::mutex mutex_; // the interval is shared by every reader of the zone
        mutable TEnergyRate rate_;
    };

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        const std::string sysName = device.SysName();
        if (!sysName.starts_with("intel-rapl:"))
            return;
        // A zone that has gone, or that counts no energy, gives no sensor.
        const TSysfsList list = ReadDirectory(device.SysPath());
        if (!list.Ok()
            || std::find(list.Names.begin(), list.Names.end(), "energy_uj") == list.Names.end())
            return;
        const TSysfsText name = device.Attribute("name");
        std::optional<std::uint64_t> range;
        std::uint64_t value = 0;
        if (const TSysfsText text = device.Attribute("max_energy_range_uj");
            text.Ok() && parseCount(text.Value, value) && value > 0)
            range = value;
        TSensorInit init;
        std::string heading
            = name.Ok() && !name.Value.empty() ? MakeValidUtf8(name.Value) : sysName;
        init.Device = UdevDeviceRecord(device, heading, TDeviceKeying::SysName);
        init.Identity = DeviceIdentity(device, std::move(heading), "power");
        init.SensorType = static_cast<std::uint8_t>(TElectricalSensorType::ElectricalPower);
        init.Properties = { { PowerProperty, TUnit::Watt } };
        init.Extras = { { "Energy", TUnit::Joule, true } };
        init.Reader = std::make_shared<TZoneReader>(
            device.AttributePath(""), range, constraintNumbers(list.Names));
        sensors.push_back(CreateKindSensor(TSensorCategory::Electrical, std::move(init)));
    }
} // namespace

const TUdevSourceUnit PowercapSourceUnit { "powercap", "powercap", &discover };

} // namespace System::Sensors::Linux
