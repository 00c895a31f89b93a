// What the hwmon source's sensors read through: the session a scan makes (a slot per feature,
// the libsensors state it belongs to), the plan of a feature's reads copied out of libsensors'
// records, and the lock a scan replaces that state under. Within the hwmon source only.
#pragma once

#include "hwmon_raw.h"

#include "platform/sensors/backend.h"

#include <sensors/sensors.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace System::Sensors::Linux::Hwmon {

// A scan replaces libsensors' state, and with it every record it handed out, under this
// lock alone. What reads that state (a value sensors.conf computes, a feature's first
// read) holds the lock shared and checks that the state is still its session's; every other
// read works on copies and holds nothing, so that a read that hangs in the kernel holds up
// no rescan.
extern std::shared_mutex libsensorsLock;
extern bool libsensorsLive; // sensors_init succeeded and sensors_cleanup is due
extern std::uint64_t libsensorsGeneration; // counts the states

// One subfeature of a feature, copied out of libsensors' record.
struct TSubfeature {
    std::string File; // "temp1_max_hyst"
    int Number = 0;
    unsigned Flags = 0; // SENSORS_MODE_R, SENSORS_COMPUTE_MAPPING
    double Divisor = 1.0;
};

// One bound of a feature: the subfeature and the name its reading gives it: a limit's
// ("max_hyst"), an alarm's ("crit", PlainAlarm).
struct TAttribute {
    TSubfeature Sub;
    std::string Name;
    std::string File; // the attribute's name after the feature's ("crit_alarm")
};

// A file of the chip that libsensors does not know (fanN_target, pwmN, pwmN_enable).
struct TChipFile {
    std::string Path;
    bool Present = false;
};

// The chip as libsensors names it, copied: what sensors_get_value finds a chip by.
struct TChipName {
    std::string Prefix;
    std::string Path;
    sensors_chip_name Name {}; // pointing into Prefix and Path
};

// What a feature's reads need, copied out of libsensors' records at its first read (the
// listing needs none of it): the value's subfeatures, what bounds the value and flags it,
// and whether sensors.conf computes it.
struct TReadPlan {
    bool Made = false; // none: the state was replaced before the first read
    bool Computed = false;
    TChipName Chip;
    std::optional<TSubfeature> Value;
    std::optional<TSubfeature> Average;
    std::optional<TSubfeature> Type;
    std::optional<TSubfeature> Fault;
    std::vector<TAttribute> Limits;
    std::vector<TAttribute> Alarms;
};

// Everything one feature's sensor reads, all in one pass.
struct TValueSlot {
    // libsensors' records, valid while the state of the slot's session lasts: used under
    // libsensorsLock only, to make the read plan.
    const sensors_chip_name* Chip = nullptr;
    const sensors_feature* Feature = nullptr;
    // libsensors' chip search finds this chip by its name, so its reads go through
    // libsensors and the configuration's computes apply. A later chip of the same name
    // would be answered with the first one's files: it reads its own files directly.
    bool Own = true;
    const sensors_subfeature* Value = nullptr; // none: the feature has no value subfeature
    const sensors_subfeature* Average = nullptr; // a power average beside a power input
    const sensors_subfeature* Type = nullptr; // a temperature sensor's type
    // Readers of several threads may be first: the plan is made once, the others wait for it.
    mutable std::once_flag PlanMade;
    mutable TReadPlan Plan;
    int FanNumber = 0; // of a fan, whose fanN_target is looked for when it is read
    // The limits as last read (readLimitsKept), under LimitsLock; none read while LimitsRead
    // is the epoch.
    mutable std::mutex LimitsLock;
    mutable std::chrono::steady_clock::time_point LimitsRead {};
    mutable std::vector<TLimit> Limits;
    TChipFile Duty; // pwmN of a fan
    TChipFile Control; // pwmN_enable of a fan
    std::string TripZone; // the thermal zone whose trip points bound the value
};

// What the readers of one source resolve their values through: made by a scan and never
// changed after; the next scan makes another. A read keeps the session it started with,
// which stays whole until its last read returns.
struct TSession {
    TSession(std::string configFile, std::uint64_t generation)
        : ConfigFile(std::move(configFile))
        , Generation(generation)
    { }
    std::string ConfigFile;
    std::uint64_t Generation; // of the libsensors state its records belong to
    std::unordered_map<std::string, TValueSlot> Slots; // by sensor UniqueId
    std::unordered_map<std::string, int> DeviceKeys; // the chips of each key this scan

    // Whether the libsensors state is still the one of this session. Under libsensorsLock.
    [[nodiscard]] bool Current() const noexcept
    {
        return libsensorsLive && Generation == libsensorsGeneration;
    }
    // Read at the first read that needs it: the listing does not.
    const THwmonComputes& Computes() const
    {
        std::call_once(computesRead_, [this] { computes_ = THwmonComputes::Read(ConfigFile); });
        return computes_;
    }

private:
    mutable std::once_flag computesRead_;
    mutable THwmonComputes computes_;
};

// The session of the last scan, which the sensors' readers reach it by.
class TSessions {
public:
    [[nodiscard]] std::shared_ptr<const TSession> Get() const
    {
        const std::lock_guard lock(mutex_);
        return current_;
    }
    void Set(std::shared_ptr<const TSession> session)
    {
        std::unique_lock lock(mutex_);
        std::swap(current_, session);
        lock.unlock(); // the old one goes here, or with its last read
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TSession> current_;
};

inline std::string attributePath(const sensors_chip_name& chip, const char* name)
{
    return std::string(chip.path) + "/" + name;
}

// The plan of the slot's reads, made at its first read: without Made where the state was
// replaced before it.
const TReadPlan& planOf(const TSession& session, const TValueSlot& slot);

// Bit 7 of a subfeature type marks a flag (libsensors' sensors.h); the types below it are
// quantities in the feature's unit: its value and its limits.
enum class TFlagRole : std::uint8_t { None, Alarm, Fault, SensorType };
TFlagRole flagRole(sensors_subfeature_type type) noexcept;
bool quantity(const sensors_subfeature& sub) noexcept;

// What a feature's sensor reports beyond its kind's property, in the order of its extras.
enum class TExtraRole : std::uint8_t { Value, Average, FanDuty, FanControl, SensorType };

// The reader of one feature's sensor, by its slot's key: the feature's value as `property`
// (none: as its first extra reading), and `extras` as its extra readings.
std::shared_ptr<TSensorReader> makeReader(std::weak_ptr<const TSessions> sessions, std::string key,
    std::optional<std::uint8_t> property, double scale, std::vector<TExtraRole> extras);

// Ends libsensors' state. Under libsensorsLock, held alone.
void stopLibsensors() noexcept;

} // namespace System::Sensors::Linux::Hwmon
