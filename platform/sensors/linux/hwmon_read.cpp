#include "hwmon_session.h"

#include "hwmon_source.h"

#include "hwmon_mapping.h"
#include "hwmon_raw.h"
#include "linux_sensor.h"
#include "sysfs.h"
#include "thermal_zone.h"
#include "udev_source.h"

#include <sensors/error.h>
#include <sensors/sensors.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

namespace System::Sensors::Linux::Hwmon {

std::shared_mutex libsensorsLock;
bool libsensorsLive = false;
std::uint64_t libsensorsGeneration = 0;

void stopLibsensors() noexcept
{
    if (libsensorsLive)
        sensors_cleanup();
    libsensorsLive = false;
    ++libsensorsGeneration;
}

// The flag roles by subfeature type.
constexpr TKeyed<sensors_subfeature_type, TFlagRole> FlagKinds[] = {
    { SENSORS_SUBFEATURE_IN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_IN_MIN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_IN_MAX_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_IN_LCRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_IN_CRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_FAN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_FAN_MIN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_FAN_MAX_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_FAN_FAULT, TFlagRole::Fault },
    { SENSORS_SUBFEATURE_TEMP_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_MAX_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_MIN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_CRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_EMERGENCY_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_LCRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_TEMP_FAULT, TFlagRole::Fault },
    { SENSORS_SUBFEATURE_TEMP_TYPE, TFlagRole::SensorType },
    { SENSORS_SUBFEATURE_POWER_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_POWER_CAP_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_POWER_MAX_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_POWER_CRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_POWER_MIN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_POWER_LCRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_CURR_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_CURR_MIN_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_CURR_MAX_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_CURR_LCRIT_ALARM, TFlagRole::Alarm },
    { SENSORS_SUBFEATURE_CURR_CRIT_ALARM, TFlagRole::Alarm },
};

TFlagRole flagRole(sensors_subfeature_type type) noexcept
{
    const TFlagRole* role = FindKeyed(FlagKinds, type);
    return role == nullptr ? TFlagRole::None : *role;
}

bool quantity(const sensors_subfeature& sub) noexcept
{
    return (sub.type & 0x80) == 0;
}

// The subfeature's name after its feature's: "max_hyst" of "temp1_max_hyst".
std::string_view suffixOf(const sensors_feature& feature, const sensors_subfeature& sub)
{
    const std::string_view name = sub.name;
    const std::string_view prefix = feature.name;
    if (name.size() > prefix.size() + 1 && name.starts_with(prefix) && name[prefix.size()] == '_')
        return name.substr(prefix.size() + 1);
    return name;
}

// An alarm's name: the limit it names ("crit" of "crit_alarm"), or PlainAlarm.
std::string_view alarmName(std::string_view file)
{
    constexpr std::string_view Suffix = "_alarm";
    return file.ends_with(Suffix) ? file.substr(0, file.size() - Suffix.size()) : PlainAlarm;
}

namespace {
    // A failed read: its status, and in words what libsensors or the system said. libsensors'
    // error codes do not tell a vanished file from a garbled one; errno does. Without an errno
    // libsensors could not read the text as a number: the chip has no value to give.
    TReading failedRead(int result, int error)
    {
        return TReading::Failed(error != 0 ? StatusOfErrno(error) : TReadStatus::NoData,
            error != 0 ? std::string(std::strerror(error))
                       : std::string("libsensors: ") + sensors_strerror(result));
    }

    // What libsensors divides an attribute by (lib/sysfs.c, get_type_scaling): quantities of a
    // feature by its unit's prefix, flags and counts not at all.
    double divisorOf(sensors_subfeature_type type) noexcept
    {
        constexpr int FlagBit = 0x80;
        if ((type & FlagBit) != 0)
            return 1.0;
        switch (static_cast<sensors_feature_type>(type >> 8)) {
        case SENSORS_FEATURE_FAN:
        case SENSORS_FEATURE_INTRUSION:
            return 1.0;
        case SENSORS_FEATURE_POWER:
        case SENSORS_FEATURE_ENERGY:
            return 1e6;
        default:
            return 1e3;
        }
    }

    // A value that sensors.conf computes, through libsensors, which alone applies the compute.
    TReading readComputed(const TSession& session, const TReadPlan& plan, const TSubfeature& sub)
    {
        const std::shared_lock lock(libsensorsLock);
        if (!session.Current())
            return { TReadStatus::DeviceGone };
        double value = 0.0;
        errno = 0;
        if (const int result = sensors_get_value(&plan.Chip.Name, sub.Number, &value); result != 0)
            return failedRead(result, errno);
        if (!std::isfinite(value))
            return TReading::Failed(TReadStatus::NoData, "not a finite number");
        return { TReadStatus::Ok, value };
    }

    // One subfeature of the slot's chip now: one read of its file, checked against the ABI
    // (ReadHwmonValue), or libsensors' read where the configuration computes it.
    TReading readSubfeature(const TSession& session, const TValueSlot& slot, const TSubfeature& sub)
    {
        if ((sub.Flags & SENSORS_MODE_R) == 0)
            return TReading::Failed(
                TReadStatus::PermissionDenied, "the attribute's mode does not allow reading");
        const TReadPlan& plan = planOf(session, slot);
        if (plan.Computed && (sub.Flags & SENSORS_COMPUTE_MAPPING) != 0)
            return readComputed(session, plan, sub);
        return ReadHwmonValue(plan.Chip.Path + "/" + sub.File, sub.Divisor);
    }

    // The words a failed limit or flag gives under its name.
    std::string limitReason(const TReading& failed)
    {
        const std::string_view status = ReadStatusText(failed.Status);
        return failed.Reason.empty() ? std::string(status) : failed.Reason;
    }

    void readLimits(const TSession& session, const TValueSlot& slot, double scale, TReading& into)
    {
        for (const TAttribute& limit : planOf(session, slot).Limits) {
            const TReading r = readSubfeature(session, slot, limit.Sub);
            if (r.Ok())
                into.Limits.push_back({ std::string(limit.Name), r.Value * scale });
            else
                into.LimitErrors.push_back({ std::string(limit.Name), limitReason(r) });
        }
        if (slot.FanNumber > 0) {
            // Most fans have no target: a missing file is none, not an error.
            const TReading r = ReadHwmonValue(planOf(session, slot).Chip.Path + "/fan"
                    + std::to_string(slot.FanNumber) + "_target",
                1.0);
            if (r.Ok())
                into.Limits.push_back({ "target", r.Value * scale });
            else if (r.Status != TReadStatus::DeviceGone)
                into.LimitErrors.push_back({ "target", limitReason(r) });
        }
    }

    // A chip's limits are settings, which change only when someone writes them (sensors -s, a
    // fan daemon's target): they are read again once they are this old, so that the passes in
    // between (a scrape every few seconds, a watch) read the values and alarm flags alone, not
    // twice as many files.
    std::atomic<std::chrono::nanoseconds::rep> limitsMaxAge {
        std::chrono::nanoseconds(std::chrono::minutes(1)).count()
    };

    // readLimits, or the limits it read within limitsMaxAge. Where one could not be read, all
    // are read again at the next read.
    void readLimitsKept(
        const TSession& session, const TValueSlot& slot, double scale, TReading& into)
    {
        using TClock = std::chrono::steady_clock;
        const auto now = TClock::now();
        const std::chrono::nanoseconds maxAge(limitsMaxAge.load(std::memory_order_relaxed));
        {
            const std::lock_guard lock(slot.LimitsLock);
            if (slot.LimitsRead != TClock::time_point {} && now - slot.LimitsRead < maxAge) {
                into.Limits.insert(into.Limits.end(), slot.Limits.begin(), slot.Limits.end());
                return;
            }
        }
        TReading read;
        readLimits(session, slot, scale, read);
        {
            const std::lock_guard lock(slot.LimitsLock);
            slot.Limits = read.Limits;
            slot.LimitsRead = read.LimitErrors.empty() ? now : TClock::time_point {};
        }
        into.Limits.insert(into.Limits.end(), read.Limits.begin(), read.Limits.end());
        into.LimitErrors.insert(
            into.LimitErrors.end(), read.LimitErrors.begin(), read.LimitErrors.end());
    }

    void readAlarms(const TSession& session, const TValueSlot& slot, TReading& into)
    {
        for (const TAttribute& alarm : planOf(session, slot).Alarms) {
            const TReading r = readSubfeature(session, slot, alarm.Sub);
            if (!r.Ok())
                into.LimitErrors.push_back({ std::string(alarm.File), limitReason(r) });
            else
                (r.Value != 0.0 ? into.Alarms : into.QuietAlarms).emplace_back(alarm.Name);
        }
    }

    // The value of the slot's feature with what bounds it, flagged as the chip flags it.
    TReading readFeature(const TSession& session, const TValueSlot& slot, double scale)
    {
        const TReadPlan& plan = planOf(session, slot);
        if (!plan.Made)
            return { TReadStatus::DeviceGone };
        TReading reading = plan.Value
            ? readSubfeature(session, slot, *plan.Value)
            : TReading::Failed(TReadStatus::Unavailable, "the chip gives no input for it");
        if (reading.Ok())
            reading.Value *= scale;
        // An unreadable fault flag is no fault.
        if (plan.Fault) {
            const TReading fault = readSubfeature(session, slot, *plan.Fault);
            if (fault.Ok() && fault.Value != 0.0)
                reading = TReading::Failed(TReadStatus::Fault, std::string(FaultReason));
        }
        if (reading.Status == TReadStatus::DeviceGone)
            return reading;
        readLimitsKept(session, slot, scale, reading);
        readAlarms(session, slot, reading);
        if (!slot.TripZone.empty())
            ReadTripPoints(slot.TripZone, reading);
        return reading;
    }

    // A number the chip gives for a word of `words` (by its index), as that word; a number past
    // them as the number itself.
    TReading asWord(TReading r, std::span<const std::string_view> words)
    {
        r.IsText = true;
        if (!r.Ok())
            return r;
        const auto n = static_cast<long long>(r.Value);
        if (n >= 0 && n < static_cast<long long>(words.size()))
            return TReading::OfText(std::string(words[static_cast<std::size_t>(n)]));
        return TReading::OfText(std::to_string(n));
    }

    // pwmN_enable as the chip gives it; the framework has its words (TReadingMeaning::FanControl).
    TReading fanControl(const TChipFile& file)
    {
        return ReadHwmonValue(file.Path, 1.0);
    }

    // libsensors' temperature sensor types (tempN_type), in the words of the hwmon ABI.
    constexpr std::string_view TemperatureSensorTypes[] = { "disabled", "CPU diode", "transistor",
        "thermal diode", "thermistor", "AMD AMDSI", "Intel PECI" };

    // Older drivers give a thermistor's beta value (3435) for its type: `sensors` reads any type
    // above 1000 as a thermistor, and so does this.
    TReading temperatureSensorType(const TSession& session, const TValueSlot& slot)
    {
        constexpr double BetaValues = 1000.0;
        constexpr double Thermistor = 4.0;
        const TReadPlan& plan = planOf(session, slot);
        if (!plan.Type)
            return { TReadStatus::DeviceGone };
        TReading type = readSubfeature(session, slot, *plan.Type);
        if (type.Ok() && type.Value > BetaValues)
            type.Value = Thermistor;
        TReading word = asWord(std::move(type), TemperatureSensorTypes);
        word.InlineWord = "sensor";
        return word;
    }

    class THwmonReader final : public TSensorReader {
    public:
        // Reads the feature's value as `property` (none: as its first extra reading), and
        // `extras` as its extra readings.
        THwmonReader(std::weak_ptr<const TSessions> sessions, std::string key,
            std::optional<std::uint8_t> property, double scale, std::vector<TExtraRole> extras)
            : sessions_(std::move(sessions))
            , key_(std::move(key))
            , property_(property)
            , scale_(scale)
            , extras_(std::move(extras))
        { }

        TReading Read(std::uint8_t property) const override
        {
            if (!property_ || property != *property_)
                return {};
            return withSlot([this](const TSession& session, const TValueSlot& slot) {
                return readFeature(session, slot, scale_);
            });
        }

        TReading ReadExtra(std::size_t index) const override
        {
            if (index >= extras_.size())
                return {};
            return withSlot([this, index](const TSession& session, const TValueSlot& slot) {
                switch (extras_[index]) {
                case TExtraRole::Value:
                    return readFeature(session, slot, scale_);
                case TExtraRole::Average: {
                    const TReadPlan& plan = planOf(session, slot);
                    return plan.Average ? readSubfeature(session, slot, *plan.Average)
                                        : TReading { TReadStatus::DeviceGone };
                }
                case TExtraRole::FanDuty: {
                    TReading r = ReadHwmonValue(slot.Duty.Path, 1.0);
                    if (r.Ok())
                        r.Value = r.Value * 100.0 / 255.0;
                    return r;
                }
                case TExtraRole::FanControl:
                    return fanControl(slot.Control);
                case TExtraRole::SensorType:
                    return temperatureSensorType(session, slot);
                }
                return TReading {};
            });
        }

    private:
        template <class F> TReading withSlot(F read) const
        {
            const auto sessions = sessions_.lock();
            const auto session = sessions ? sessions->Get() : nullptr;
            if (!session)
                return { TReadStatus::DeviceGone };
            const auto slot = session->Slots.find(key_);
            if (slot == session->Slots.end())
                return { TReadStatus::DeviceGone };
            return read(*session, slot->second);
        }

        std::weak_ptr<const TSessions> sessions_;
        std::string key_;
        std::optional<std::uint8_t> property_;
        double scale_;
        std::vector<TExtraRole> extras_;
    };

} // namespace

TSubfeature copyOf(const sensors_subfeature& sub)
{
    return { sub.name, sub.number, sub.flags, divisorOf(sub.type) };
}

// Copies what the feature's reads need out of libsensors' records, and sorts the rest of
// the feature's subfeatures: its limits, alarms and fault flag. Under libsensorsLock, in
// the state of the slot's session.
void makePlan(const TSession& session, const TValueSlot& slot, TReadPlan& into)
{
    const sensors_chip_name& chip = *slot.Chip;
    const sensors_feature& feature = *slot.Feature;
    into.Chip.Prefix = chip.prefix ? chip.prefix : "";
    into.Chip.Path = chip.path;
    into.Chip.Name = chip;
    into.Chip.Name.prefix = into.Chip.Prefix.data();
    into.Chip.Name.path = into.Chip.Path.data();
    into.Computed = slot.Own && session.Computes().Computes(chip, feature.name);
    if (slot.Value)
        into.Value = copyOf(*slot.Value);
    if (slot.Average)
        into.Average = copyOf(*slot.Average);
    if (slot.Type)
        into.Type = copyOf(*slot.Type);
    int nr = 0;
    while (const sensors_subfeature* sub = sensors_get_all_subfeatures(slot.Chip, &feature, &nr)) {
        const std::string_view file = suffixOf(feature, *sub);
        if (quantity(*sub)) {
            // vid and intrusion have one value and nothing that bounds it (intrusionN_beep).
            if (sub != slot.Value && sub != slot.Average
                && (sub->type >> 8) < SENSORS_FEATURE_MAX_MAIN)
                into.Limits.push_back({ copyOf(*sub), std::string(file), std::string(file) });
            continue;
        }
        switch (flagRole(sub->type)) {
        case TFlagRole::Alarm:
            into.Alarms.push_back(
                { copyOf(*sub), std::string(alarmName(file)), std::string(file) });
            break;
        case TFlagRole::Fault:
            into.Fault = copyOf(*sub);
            break;
        case TFlagRole::SensorType:
        case TFlagRole::None:
            break;
        }
    }
    into.Made = true;
}

// A read that finds the state replaced before the feature's first read has no plan: its
// sensor reads DeviceGone, as after any rescan that dropped it.
const TReadPlan& planOf(const TSession& session, const TValueSlot& slot)
{
    std::call_once(slot.PlanMade, [&session, &slot] {
        const std::shared_lock lock(libsensorsLock);
        if (session.Current())
            makePlan(session, slot, slot.Plan);
    });
    return slot.Plan;
}

std::shared_ptr<TSensorReader> makeReader(std::weak_ptr<const TSessions> sessions, std::string key,
    std::optional<std::uint8_t> property, double scale, std::vector<TExtraRole> extras)
{
    return std::make_shared<THwmonReader>(
        std::move(sessions), std::move(key), property, scale, std::move(extras));
}

} // namespace System::Sensors::Linux::Hwmon

namespace System::Sensors::Linux {

void Testing::SetHwmonLimitsMaxAge(std::chrono::nanoseconds age) noexcept
{
    Hwmon::limitsMaxAge.store(age.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds Testing::HwmonLimitsMaxAge() noexcept
{
    return std::chrono::nanoseconds(Hwmon::limitsMaxAge.load(std::memory_order_relaxed));
}

} // namespace System::Sensors::Linux
