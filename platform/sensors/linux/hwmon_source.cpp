/*
 * Lists hwmon chips as sensors through libsensors and lists them again when udev reports a change.
 * Opening claims libsensors for the process and runs a scan, which ends the old libsensors state,
 * loads the configuration, builds a new session with one slot per mapped feature, and publishes
 * that session last. Readers find their slot by key through the shared sessions object, so a
 * sensor kept over a rescan reads from the new session. Polling drains the udev events first and
 * then scans at most once. Closing withdraws the session before it tries to stop libsensors and
 * gives up the claim.
 */
#include "hwmon_source.h"

#include "hwmon_chip.h"
#include "hwmon_mapping.h"
#include "hwmon_raw.h"
#include "hwmon_session.h"
#include "linux_sensor.h"
#include "sysfs.h"
#include "thermal_zone.h"
#include "udev_source.h"

#include <libudev.h>
#include <sensors/error.h>
#include <sensors/sensors.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace System::Sensors::Linux {

using namespace Hwmon;

namespace {
    // unique_ptr doesn't call its deleter for a null pointer, so a failed fopen never reaches
    // fclose, which doesn't accept null.
    struct TFileCloser {
        void operator()(FILE* f) const noexcept { std::fclose(f); }
    };
    using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

    // libsensors prints parse errors; the source keeps the last one for Problem() instead.
    std::string& parseError()
    {
        // libsensors' error callbacks carry no context argument, so the text has to live where a
        // plain function can reach it.
        static std::string text;
        return text;
    }

    void recordParseError(const char* err, const char* file, int line)
    {
        try {
            parseError() = std::string(file ? file : "sensors.conf") + ":" + std::to_string(line)
                + ": " + (err ? err : "");
        } catch (...) {
            // Out of memory while describing a parse error: the error code still says it.
        }
    }

    void recordParseErrorNoFile(const char* err, int line)
    {
        recordParseError(err, nullptr, line);
    }

    // libsensors' scanner ends the process when its input cannot be read as a file (a
    // directory, say), so that case is caught before libsensors sees it.
    bool regularFile(int fd, const std::string& path, std::string& problem)
    {
        struct stat st { };
        // Opening a directory for reading succeeds, so a good descriptor alone proves nothing; the
        // mode decides. A failing fstat is refused with the same message.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return true;
        problem = path + ": not a regular file";
        return false;
    }

    // The files libsensors reads when given no configuration, the first that exists.
    constexpr const char* DefaultConfigFiles[] = { "/etc/sensors3.conf", "/etc/sensors.conf" };

    // Only a missing file moves the search on. The first one that exists decides the result, so an
    // unreadable /etc/sensors3.conf is reported even when /etc/sensors.conf is fine. With neither
    // present the answer is true, as having no configuration is allowed.
    bool defaultConfigReadable(std::string& problem)
    {
        for (const char* path : DefaultConfigFiles) {
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue;
            if (fd < 0) {
                problem = std::string(path) + ": " + std::strerror(errno);
                return false;
            }
            const bool regular = regularFile(fd, path, problem);
            ::close(fd);
            return regular;
        }
        return true;
    }

    // libsensors keeps one state per process: only one source may hold it at a time.
    bool libsensorsTaken = false;

    bool sameSensor(const TCustomSensor& old, const TSensorInit& init, TSensorCategory category)
    {
        // Properties and extras are compared by number only. A changed name, sensor type or
        // category makes a new object, since callers holding the old one would see a different
        // sensor behind it.
        return old.Category() == category && old.SensorTypeOrdinal() == init.SensorType
            && old.Name() == init.Identity.Name
            && old.AvailableProperties().size() == init.Properties.size()
            && old.ExtraReadings().size() == init.Extras.size();
    }
} // namespace

struct THwmonSource::TState {
    std::string ConfigFile;
    std::string Problem;
    bool Owner = false; // holds libsensors
    // Set when a scan finds the lock taken. The udev events that asked for the scan are already
    // drained by then, so this flag alone remembers the request.
    bool RescanDue = false; // a rescan that had to wait for a read inside libsensors
    std::shared_ptr<TSessions> Sessions = std::make_shared<TSessions>();
    TUdevPtr Udev;
    TUdevMonitorPtr Monitor;

    void OpenMonitor();
    void Start(TSensorArray& sensors);
    bool DrainMonitor();
    bool StartLibsensors();
    void Scan(TSensorArray& sensors);
    void ListChip(TSession& session, const sensors_chip_name& chip, bool own, TSensorArray& sensors,
        const std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>>& previous);
};

// Without udev or its monitor the source still works, but no device event triggers a rescan. The
// "udev" group delivers events after udev has processed them, and the filter is added before
// receiving starts so that other subsystems' events don't queue up.
void THwmonSource::TState::OpenMonitor()
{
    Udev.reset(udev_new());
    if (!Udev)
        return;
    Monitor.reset(udev_monitor_new_from_netlink(Udev.get(), "udev"));
    if (Monitor
        && (udev_monitor_filter_add_match_subsystem_devtype(Monitor.get(), "hwmon", nullptr) < 0
            || udev_monitor_enable_receiving(Monitor.get()) < 0))
        Monitor.reset();
}

bool THwmonSource::TState::DrainMonitor()
{
    bool any = false;
    // Empties the queue, so that a burst of events costs one scan. A null device ends the loop,
    // and without a monitor it isn't entered.
    while (Monitor) {
        const TUdevDevicePtr device(udev_monitor_receive_device(Monitor.get()));
        if (!device)
            break;
        any = true;
    }
    return any;
}

bool THwmonSource::TState::StartLibsensors()
{
    parseError().clear();
    // The callbacks must be in place before sensors_init, which does the parsing that calls them.
    sensors_parse_error = recordParseErrorNoFile;
    sensors_parse_error_wfn = recordParseError;
    int result = 0;
    if (ConfigFile.empty()) {
        if (!defaultConfigReadable(Problem))
            return false;
        result = sensors_init(nullptr);
    } else {
        TFilePtr file(std::fopen(ConfigFile.c_str(), "re"));
        if (!file && errno != ENOENT) {
            Problem = ConfigFile + ": " + std::strerror(errno);
            return false;
        }
        if (file && !regularFile(fileno(file.get()), ConfigFile, Problem))
            return false;
        char blank[] = "\n";
        // A null stream would make sensors_init load the default files. A configured file that is
        // missing must mean no configuration, so a stream holding one newline stands in for it.
        // The stream is closed on leaving this block, after sensors_init has read it.
        if (!file)
            file.reset(fmemopen(blank, 1, "r"));
        result = sensors_init(file.get());
    }
    if (result != 0) {
        Problem = std::string("libsensors: ") + sensors_strerror(result);
        if (!parseError().empty())
            Problem += " (" + parseError() + ")";
        return false;
    }
    // libsensors skips a statement it cannot parse and goes on with the rest.
    Problem = parseError();
    libsensorsLive = true;
    return true;
}

void THwmonSource::TState::Scan(TSensorArray& sensors)
{
    // Held until the scan returns, so reads that need libsensors' state wait until the new session
    // is published. When the lock is taken, the sensors and the session stay as they were.
    std::unique_lock lock(libsensorsLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A read inside libsensors has not returned (a computed value of a chip that hangs):
        // the rescan is left to a later poll rather than wait for it.
        RescanDue = true;
        Problem = "libsensors is in use by a read that has not returned";
        return;
    }
    RescanDue = false;
    // Keeps the old sensors alive through the scan, so that unchanged ones can be put back and the
    // ids that key the lookup below stay valid. If libsensors doesn't start, the list stays empty.
    const TSensorArray previous = std::move(sensors);
    sensors.clear();
    // Withdrawn before the state ends, so that a read starting now finds no session instead of one
    // whose records are about to be freed.
    Sessions->Set(nullptr);
    stopLibsensors();
    Problem.clear();
    if (!StartLibsensors())
        return;
    const auto session = std::make_shared<TSession>(ConfigFile, libsensorsGeneration);
    std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>> byId;
    for (const auto& sensor : previous)
        byId.emplace(sensor->UniqueId(), sensor);
    // Of several chips with one name, try_emplace keeps the first that libsensors lists. Only that
    // one is passed on as own; the others have their files read directly.
    std::unordered_map<TChipKey, const sensors_chip_name*, TChipKeyHash> firstOfName;
    int nr = 0;
    while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr))
        firstOfName.try_emplace(chipKey(*chip), chip);
    for (const sensors_chip_name* chip : detectedChips())
        ListChip(*session, *chip, firstOfName[chipKey(*chip)] == chip, sensors, byId);
    // Published only when every slot is filled, because readers use the slot map without a lock
    // and it must not change after this.
    Sessions->Set(session);
}

namespace {
    // The zone of the chip's tempN, or "".
    std::string tripZone(const TChipInfo& info, const sensors_feature& feature)
    {
        constexpr std::string_view Temp = "temp";
        const std::string_view name = feature.name;
        if (info.TripZones.empty() || !name.starts_with(Temp))
            return {};
        // The copy gives strtoul the terminating null that a string_view lacks. "temp1" yields 1
        // and picks the first zone; a name without digits yields 0, which the range check below
        // turns into no zone.
        const std::size_t n
            = std::strtoul(std::string(name.substr(Temp.size())).c_str(), nullptr, 10);
        return n >= 1 && n <= info.TripZones.size() ? info.TripZones[n - 1] : std::string();
    }

    // The sensor's extra readings and what each reads, from what its slot found.
    void addExtras(const THwmonFeatureMapping& mapping, const TValueSlot& slot, TSensorInit& init,
        std::vector<TExtraRole>& roles)
    {
        // Adds to both lists in one step, so that the role at a position always describes the
        // extra reading at the same position. The reader relies on that order.
        const auto add
            = [&](std::string_view name, TUnit unit, TExtraRole role,
                  TReadingMeaning meaning = TReadingMeaning::Measured, bool counter = false) {
                  init.Extras.push_back({ std::string(name), unit, counter, meaning });
                  roles.push_back(role);
              };
        // A chip's energy accumulates from its reset on, as a powercap zone's does.
        if (!mapping.Property && !mapping.Extra.empty())
            add(mapping.Extra, mapping.Unit, TExtraRole::Value, TReadingMeaning::Measured,
                mapping.Feature == SENSORS_FEATURE_ENERGY);
        if (slot.Average)
            add("PowerAverage", TUnit::Watt, TExtraRole::Average);
        if (slot.Duty.Present)
            add("FanDuty", TUnit::Percent, TExtraRole::FanDuty, TReadingMeaning::FanDuty);
        if (slot.Control.Present)
            add("FanControl", TUnit::None, TExtraRole::FanControl, TReadingMeaning::FanControl);
        if (slot.Type)
            add("TemperatureSensorType", TUnit::None, TExtraRole::SensorType);
    }
} // namespace

void THwmonSource::TState::ListChip(TSession& session, const sensors_chip_name& chip, bool own,
    TSensorArray& sensors,
    const std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>>& previous)
{
    TChipInfo info = chipInfo(chip);
    // A second chip of one key (two "dummy-virtual-0") is told apart by its place among them.
    if (auto [at, added] = session.DeviceKeys.try_emplace(info.Record->Key, 1); !added) {
        // The record is shared and const, so the changed key goes into a copy. The first chip
        // keeps its plain key, the second gets "#2" and the third "#3".
        TDeviceRecord record = *info.Record;
        record.Key.append("#").append(std::to_string(++at->second));
        info.Record = std::make_shared<const TDeviceRecord>(std::move(record));
    }
    int nr = 0;
    while (const sensors_feature* feature = sensors_get_features(&chip, &nr)) {
        const THwmonFeatureMapping* mapping = FindHwmonMapping(feature->type);
        if (!mapping)
            continue;
        const std::string base
            = info.IdBase + "/" + (chip.prefix ? chip.prefix : "") + ":" + feature->name;
        std::string key = base;
        // The slot is built in place, as its mutex and once_flag can't be moved. If the key is
        // taken, "#2", "#3" and so on are tried until one is free. References to map elements
        // survive rehashing, so the slot below stays valid while more are added.
        auto placed = session.Slots.try_emplace(key);
        for (int n = 2; !placed.second; ++n) {
            key = base + "#" + std::to_string(n);
            placed = session.Slots.try_emplace(key);
        }
        TValueSlot& slot = placed.first->second;
        slot.Chip = &chip;
        slot.Feature = feature;
        slot.Own = own;
        // The slot must be filled before addExtras, which decides from its contents which readings
        // the sensor offers.
        findListed(chip, *feature, *mapping, slot);
        if (feature->type == SENSORS_FEATURE_FAN)
            findFanFiles(chip, info.Directory, *feature, slot);
        if (feature->type == SENSORS_FEATURE_TEMP)
            slot.TripZone = tripZone(info, *feature);

        TSensorInit init;
        std::vector<TExtraRole> roles;
        addExtras(*mapping, slot, init, roles);
        // A chassis intrusion switch reads whether the case was opened.
        if (mapping->Property && slot.Value)
            init.Properties.push_back({ *mapping->Property, mapping->Unit,
                feature->type == SENSORS_FEATURE_INTRUSION ? TReadingMeaning::Detection
                                                           : TReadingMeaning::Measured });

        const std::string label = featureLabel(chip, *feature);
        init.Identity.Name = MakeValidUtf8(info.Name + " " + label);
        init.Identity.UniqueId = key;
        init.Identity.Device = info.Device;
        init.Identity.Channel = feature->name;
        // Label is set only where it says more than Channel, which already holds the feature's
        // name.
        if (label != feature->name)
            init.Identity.Label = MakeValidUtf8(label);
        init.IdentityDetails = info.Details;
        init.Device = info.Record;
        init.SensorType = mapping->SensorType;
        // A feature with nothing to read is still listed, but without a reader.
        if (!init.Properties.empty() || !init.Extras.empty())
            init.Reader
                = makeReader(Sessions, key, mapping->Property, mapping->Scale, std::move(roles));
        // The old sensor's reader finds its slot through the same sessions object and the same
        // key, so it moves over to the new session by itself and the freshly made init is dropped.
        const auto old = previous.find(key);
        if (old != previous.end() && sameSensor(*old->second, init, mapping->Category))
            sensors.push_back(old->second);
        else
            sensors.push_back(CreateKindSensor(mapping->Category, std::move(init)));
    }
}

THwmonSource::THwmonSource(std::string configFile)
    : state_(std::make_shared<TState>())
{
    state_->ConfigFile = std::move(configFile);
}

THwmonSource::~THwmonSource()
{
    Close();
}

// Closing first gives up an earlier claim; otherwise a second Open would find libsensors taken by
// this same source.
void THwmonSource::Open(TSensorArray& sensors)
{
    Close();
    sensors.clear();
    // Watch before enumerating, so that nothing plugged in meanwhile is missed.
    state_->OpenMonitor();
    state_->Start(sensors);
}

void THwmonSource::OpenOnce(TSensorArray& sensors)
{
    Close();
    sensors.clear();
    state_->Start(sensors);
}

void THwmonSource::TState::Start(TSensorArray& sensors)
{
    if (libsensorsTaken) {
        Problem = "libsensors is in use by another hwmon source";
        return;
    }
    libsensorsTaken = true;
    // Ownership is kept even if the scan fails, so a later hwmon event can try again through Poll.
    // A source that was refused above never becomes owner, and Poll does nothing for it.
    Owner = true;
    Scan(sensors);
}

void THwmonSource::Poll(TSensorArray& sensors)
{
    if (!state_->Owner)
        return;
    // Drained before scanning, so that a device arriving during the scan leaves an event for the
    // next poll.
    const bool changed = state_->DrainMonitor();
    if (changed || state_->RescanDue)
        state_->Scan(sensors);
}

void THwmonSource::Close() noexcept
{
    state_->Monitor.reset();
    state_->Udev.reset();
    // A source that doesn't hold libsensors must not stop it or clear the claim of the one that
    // does. This also makes a second Close harmless.
    if (!state_->Owner)
        return;
    state_->Sessions->Set(nullptr);
    // A read that has not returned from libsensors keeps its state: the next scan ends it.
    if (const std::unique_lock lock(libsensorsLock, std::try_to_lock); lock.owns_lock())
        stopLibsensors();
    state_->Owner = false;
    state_->RescanDue = false;
    libsensorsTaken = false;
}

const std::string& THwmonSource::Problem() const noexcept
{
    // Refers to the live text, which a later scan changes; Close leaves it as it was.
    return state_->Problem;
}

} // namespace System::Sensors::Linux
