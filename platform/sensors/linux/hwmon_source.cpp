#include "hwmon_source.h"

#include "hwmon_mapping.h"
#include "hwmon_raw.h"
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
#include <atomic>
#include <cerrno>
#include <chrono>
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

namespace {
    struct TFreeDeleter {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    struct TFileCloser {
        void operator()(FILE* f) const noexcept { std::fclose(f); }
    };
    using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

    // libsensors prints parse errors; the source keeps the last one for Problem() instead.
    std::string& parseError()
    {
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
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return true;
        problem = path + ": not a regular file";
        return false;
    }

    // The files libsensors reads when given no configuration, the first that exists.
    constexpr const char* DefaultConfigFiles[] = { "/etc/sensors3.conf", "/etc/sensors.conf" };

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

    // A scan replaces libsensors' state, and with it every record it handed out, under this
    // lock alone. What reads that state (a value sensors.conf computes, a feature's first
    // read) holds the lock shared and checks that the state is still its session's; every other
    // read works on copies and holds nothing, so that a read that hangs in the kernel holds up
    // no rescan.
    std::shared_mutex libsensorsLock;
    bool libsensorsLive = false; // sensors_init succeeded and sensors_cleanup is due
    std::uint64_t libsensorsGeneration = 0; // counts the states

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

    std::string attributePath(const sensors_chip_name& chip, const char* name)
    {
        return std::string(chip.path) + "/" + name;
    }

    const TReadPlan& planOf(const TSession& session, const TValueSlot& slot);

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

    // pwmN_enable in words, as the hwmon ABI defines its first values.
    constexpr std::string_view FanControlNames[] = { "off", "manual", "automatic" };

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

    TReading fanControl(const TChipFile& file)
    {
        return asWord(ReadHwmonValue(file.Path, 1.0), FanControlNames);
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

    // What a feature's sensor reports beyond its kind's property, in the order of its extras.
    enum class TExtraRole : std::uint8_t { Value, Average, FanDuty, FanControl, SensorType };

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

    struct TChipInfo {
        std::string Name; // libsensors' chip name, "nct6775-isa-0290"
        std::string Device; // the name as its sensors' device, made valid UTF-8
        std::string Directory; // where the chip's attributes are, without the class link
        std::string IdBase; // the stable part of the chip's sensors' UniqueIds
        std::shared_ptr<const TIdentityDetails> Details;
        std::shared_ptr<const TDeviceRecord> Record; // shared by the chip's sensors
        // The thermal zones whose temperatures the chip lists, temp1 first: the kernel gives
        // all zones of a type one hwmon device, below the first of them.
        std::vector<std::string> TripZones;
    };

    std::string chipName(const sensors_chip_name& chip)
    {
        char buffer[256];
        if (sensors_snprintf_chip_name(buffer, sizeof buffer, &chip) < 0)
            return chip.prefix ? chip.prefix : "";
        return buffer;
    }

    constexpr const char* ManufacturerKeys[] = { "ID_VENDOR_FROM_DATABASE", "ID_VENDOR" };
    constexpr const char* ModelKeys[] = { "ID_MODEL_FROM_DATABASE", "ID_MODEL" };
    // Manufacturer and model on the hwmon device, else on the device it belongs to, and no
    // further up: the controller an I2C sensor hangs off is not who made the sensor.
    const TUdevIdentityKeys ChipIdentityKeys { ManufacturerKeys, ModelKeys, {}, 2 };

    // libsensors names a chip by its class link (/sys/class/hwmon/hwmonN); the device's own
    // path is where the link leads.
    std::string devicePath(const char* classPath)
    {
        const TSysfsText target = ResolveLink(classPath);
        if (!target.Ok())
            return classPath;
        const std::string_view path = classPath;
        const std::size_t slash = path.rfind('/');
        return JoinLinkTarget(slash == std::string_view::npos ? std::string_view()
                : slash == 0                                  ? std::string_view("/")
                                                              : path.substr(0, slash),
            target.Value);
    }

    // stat, not access: access takes on the caller's real ids for each call, which costs the
    // kernel more than the lookup itself.
    bool exists(const std::string& path)
    {
        struct stat st { };
        return ::stat(path.c_str(), &st) == 0;
    }

    // The parent device that libudev would give: the nearest directory above that is a device
    // (below /sys/devices, one with a uevent file); "" at the top of sysfs.
    std::string parentDevice(std::string path)
    {
        // The directory right above a hwmon device is the class's own ("hwmon" below the device
        // it belongs to, or below "virtual"), where the kernel puts no device.
        bool classDirectory = path.substr(0, path.rfind('/')).ends_with("/hwmon");
        for (;;) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos || slash == 0)
                return {};
            path.resize(slash);
            if (path == "/sys")
                return {};
            if (std::exchange(classDirectory, false))
                continue;
            if (path == "/sys/devices" || path.starts_with("/sys/devices/")
                    ? exists(path + "/uevent")
                    : std::filesystem::is_directory(path))
                return path;
        }
    }

    bool classDevice(std::string_view path)
    {
        return path.starts_with("/sys/class/hwmon/");
    }

    struct TBusWord {
        short Type;
        std::string_view Word;
        bool Fixed; // the chip name's numbers on this bus do not follow the order of probing
    };
    constexpr TBusWord BusWords[] = {
        { SENSORS_BUS_TYPE_ISA, "isa", true },
        { SENSORS_BUS_TYPE_PCI, "pci", true },
        { SENSORS_BUS_TYPE_VIRTUAL, "virtual", true },
        { SENSORS_BUS_TYPE_ACPI, "acpi", true },
        { SENSORS_BUS_TYPE_MDIO, "mdio", true },
        { SENSORS_BUS_TYPE_I2C, "i2c", false },
        { SENSORS_BUS_TYPE_SPI, "spi", false },
        { SENSORS_BUS_TYPE_HID, "hid", false },
        { SENSORS_BUS_TYPE_SCSI, "scsi", false },
    };

    const TBusWord* busWord(short type) noexcept
    {
        for (const TBusWord& word : BusWords) {
            if (word.Type == type)
                return &word;
        }
        return nullptr;
    }

    // What `sensors` prints after "Adapter:".
    std::string adapterName(const sensors_chip_name& chip)
    {
        const char* name = sensors_get_adapter_name(&chip.bus);
        return name != nullptr ? MakeValidUtf8(name) : std::string();
    }

    // The chip's key: its libsensors name where the bus numbers stay put, else its prefix and
    // the path of its device with the numbers of probe order taken out.
    std::string deviceKey(const sensors_chip_name& chip, const TBusWord* bus,
        const std::string& name, const std::string& directory)
    {
        if (bus != nullptr && bus->Fixed)
            return MakeValidUtf8(name);
        return MakeValidUtf8(
            std::string(chip.prefix ? chip.prefix : "") + "@" + StableDevicePath(directory));
    }

    // The hwmon class path (hwmonN) changes with probe order; the device it belongs to does not.
    // A chip whose attributes live on that device is named by the device itself.
    TChipInfo chipInfo(const sensors_chip_name& chip)
    {
        TChipInfo info { chipName(chip), {}, {}, chip.path, nullptr, nullptr, {} };
        info.Device = MakeValidUtf8(info.Name);
        info.Directory = devicePath(chip.path);
        const std::string& device = info.Directory;
        std::string parent = classDevice(chip.path) ? parentDevice(device) : std::string();
        if (parent.substr(parent.rfind('/') + 1).starts_with("thermal_zone")) {
            if (const TSysfsText type = ReadAttribute(parent + "/type"); type.Ok())
                info.TripZones = ZonesOfType(type.Value);
        }
        info.IdBase = parent.empty() ? device : std::move(parent);
        info.Details = UdevIdentityDetails(device, ChipIdentityKeys);
        const TBusWord* bus = busWord(chip.bus.type);
        info.Record = MakeDeviceRecord(MakeValidUtf8(info.Name),
            deviceKey(chip, bus, info.Name, info.Directory), adapterName(chip),
            bus != nullptr ? std::string(bus->Word) : std::string());
        return info;
    }

    std::string featureLabel(const sensors_chip_name& chip, const sensors_feature& feature)
    {
        const std::unique_ptr<char, TFreeDeleter> label(sensors_get_label(&chip, &feature));
        return label ? label.get() : feature.name;
    }

    // Bit 7 of a subfeature type marks a flag (libsensors' sensors.h); the types below it are
    // quantities in the feature's unit: its value and its limits.
    enum class TFlagRole : std::uint8_t { None, Alarm, Fault, SensorType };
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
        if (name.size() > prefix.size() + 1 && name.starts_with(prefix)
            && name[prefix.size()] == '_')
            return name.substr(prefix.size() + 1);
        return name;
    }

    // An alarm's name: the limit it names ("crit" of "crit_alarm"), or PlainAlarm.
    std::string_view alarmName(std::string_view file)
    {
        constexpr std::string_view Suffix = "_alarm";
        return file.ends_with(Suffix) ? file.substr(0, file.size() - Suffix.size()) : PlainAlarm;
    }

    // A file of the chip that libsensors does not know, where it exists. Looked for in the
    // chip's `directory`: the walk through the class link costs half as much again, and most
    // fans have no such file, a lookup that fails only at its end.
    TChipFile chipFile(
        const sensors_chip_name& chip, const std::string& directory, const std::string& name)
    {
        const bool present = exists(directory + "/" + name);
        return { attributePath(chip, name.c_str()), present };
    }

    // A fan's number: "fan2" gives "2".
    std::string_view fanNumber(const sensors_feature& feature)
    {
        return std::string_view(feature.name).substr(3);
    }

    // What the listing needs of a feature: its value (the mapping's first that it has), a power
    // average beside a power input, a temperature sensor's type. One chip search each, where a
    // walk over every subfeature costs one per subfeature.
    void findListed(const sensors_chip_name& chip, const sensors_feature& feature,
        const THwmonFeatureMapping& mapping, TValueSlot& slot)
    {
        for (const sensors_subfeature_type type : mapping.ValueSubfeatures) {
            if (type == SENSORS_SUBFEATURE_UNKNOWN)
                continue;
            const sensors_subfeature* sub = sensors_get_subfeature(&chip, &feature, type);
            if (sub && quantity(*sub)) {
                slot.Value = sub;
                break;
            }
        }
        if (slot.Value && slot.Value->type == SENSORS_SUBFEATURE_POWER_INPUT)
            slot.Average
                = sensors_get_subfeature(&chip, &feature, SENSORS_SUBFEATURE_POWER_AVERAGE);
        if (feature.type == SENSORS_FEATURE_TEMP) {
            const sensors_subfeature* type
                = sensors_get_subfeature(&chip, &feature, SENSORS_SUBFEATURE_TEMP_TYPE);
            if (type && flagRole(type->type) == TFlagRole::SensorType)
                slot.Type = type;
        }
    }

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
        while (
            const sensors_subfeature* sub = sensors_get_all_subfeatures(slot.Chip, &feature, &nr)) {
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

    // A fan's duty and control, which decide its extra readings, are looked up when it is
    // listed; its target is a limit, looked for only when it is read.
    void findFanFiles(const sensors_chip_name& chip, const std::string& directory,
        const sensors_feature& feature, TValueSlot& slot)
    {
        const std::string number(fanNumber(feature));
        slot.FanNumber = static_cast<int>(std::strtol(number.c_str(), nullptr, 10));
        slot.Duty = chipFile(chip, directory, "pwm" + number);
        if (slot.Duty.Present)
            slot.Control = chipFile(chip, directory, "pwm" + number + "_enable");
    }

    // What libsensors' chip search compares: it answers every call on a chip with the first
    // chip of that key, so the later ones of one key read their own files (TValueSlot::Own).
    struct TChipKey {
        std::string_view Prefix;
        short BusType;
        short BusNr;
        int Addr;
        bool operator==(const TChipKey&) const = default;
    };
    struct TChipKeyHash {
        std::size_t operator()(const TChipKey& k) const noexcept
        {
            std::size_t h = std::hash<std::string_view> {}(k.Prefix);
            for (const auto part : { std::size_t(std::uint16_t(k.BusType)),
                     std::size_t(std::uint16_t(k.BusNr)), std::size_t(std::uint32_t(k.Addr)) })
                h = h * 1000003u ^ part;
            return h;
        }
    };

    TChipKey chipKey(const sensors_chip_name& chip)
    {
        return { chip.prefix ? chip.prefix : "", chip.bus.type, chip.bus.nr, chip.addr };
    }

    // The sysfs name of the chip's hwmon device (hwmonN), by which chips are ordered: the last
    // part of the class path, or for a chip whose attributes live on its device, the hwmon
    // device below it.
    std::string hwmonName(const sensors_chip_name& chip)
    {
        const std::string_view path = chip.path;
        if (!classDevice(path)) {
            TSysfsList children = ReadDirectory(std::string(path) + "/hwmon");
            std::sort(children.Names.begin(), children.Names.end(),
                [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
            const auto hwmon = std::find_if(children.Names.begin(), children.Names.end(),
                [](const std::string& n) { return n.starts_with("hwmon"); });
            if (hwmon != children.Names.end())
                return *hwmon;
        }
        return std::string(path.substr(path.rfind('/') + 1));
    }

    std::vector<const sensors_chip_name*> detectedChips()
    {
        std::vector<std::pair<std::string, const sensors_chip_name*>> chips;
        int nr = 0;
        while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr))
            chips.emplace_back(hwmonName(*chip), chip);
        // libsensors lists chips in directory order, which no file system promises.
        std::stable_sort(chips.begin(), chips.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return NaturalLess(a.first, b.first);
            return NaturalLess(a.second->path, b.second->path);
        });
        std::vector<const sensors_chip_name*> ordered;
        ordered.reserve(chips.size());
        for (const auto& [name, chip] : chips)
            ordered.push_back(chip);
        return ordered;
    }

    bool sameSensor(const TCustomSensor& old, const TSensorInit& init, TSensorCategory category)
    {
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

namespace {
    // Under libsensorsLock, held alone.
    void stopLibsensors() noexcept
    {
        if (libsensorsLive)
            sensors_cleanup();
        libsensorsLive = false;
        ++libsensorsGeneration;
    }
} // namespace

void THwmonSource::TState::Scan(TSensorArray& sensors)
{
    std::unique_lock lock(libsensorsLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A read inside libsensors has not returned (a computed value of a chip that hangs):
        // the rescan is left to a later poll rather than wait for it.
        RescanDue = true;
        Problem = "libsensors is in use by a read that has not returned";
        return;
    }
    RescanDue = false;
    const TSensorArray previous = std::move(sensors);
    sensors.clear();
    Sessions->Set(nullptr);
    stopLibsensors();
    Problem.clear();
    if (!StartLibsensors())
        return;
    const auto session = std::make_shared<TSession>(ConfigFile, libsensorsGeneration);
    std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>> byId;
    for (const auto& sensor : previous)
        byId.emplace(sensor->UniqueId(), sensor);
    std::unordered_map<TChipKey, const sensors_chip_name*, TChipKeyHash> firstOfName;
    int nr = 0;
    while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr))
        firstOfName.try_emplace(chipKey(*chip), chip);
    for (const sensors_chip_name* chip : detectedChips())
        ListChip(*session, *chip, firstOfName[chipKey(*chip)] == chip, sensors, byId);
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
        const std::size_t n
            = std::strtoul(std::string(name.substr(Temp.size())).c_str(), nullptr, 10);
        return n >= 1 && n <= info.TripZones.size() ? info.TripZones[n - 1] : std::string();
    }

    // The sensor's extra readings and what each reads, from what its slot found.
    void addExtras(const THwmonFeatureMapping& mapping, const TValueSlot& slot, TSensorInit& init,
        std::vector<TExtraRole>& roles)
    {
        const auto add
            = [&](std::string_view name, TUnit unit, TExtraRole role, bool counter = false) {
                  init.Extras.push_back({ std::string(name), unit, counter });
                  roles.push_back(role);
              };
        // A chip's energy accumulates from its reset on, as a powercap zone's does.
        if (!mapping.Property && !mapping.Extra.empty())
            add(mapping.Extra, mapping.Unit, TExtraRole::Value,
                mapping.Feature == SENSORS_FEATURE_ENERGY);
        if (slot.Average)
            add("PowerAverage", TUnit::Watt, TExtraRole::Average);
        if (slot.Duty.Present)
            add("FanDuty", TUnit::Percent, TExtraRole::FanDuty);
        if (slot.Control.Present)
            add("FanControl", TUnit::None, TExtraRole::FanControl);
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
        auto placed = session.Slots.try_emplace(key);
        for (int n = 2; !placed.second; ++n) {
            key = base + "#" + std::to_string(n);
            placed = session.Slots.try_emplace(key);
        }
        TValueSlot& slot = placed.first->second;
        slot.Chip = &chip;
        slot.Feature = feature;
        slot.Own = own;
        findListed(chip, *feature, *mapping, slot);
        if (feature->type == SENSORS_FEATURE_FAN)
            findFanFiles(chip, info.Directory, *feature, slot);
        if (feature->type == SENSORS_FEATURE_TEMP)
            slot.TripZone = tripZone(info, *feature);

        TSensorInit init;
        std::vector<TExtraRole> roles;
        addExtras(*mapping, slot, init, roles);
        if (mapping->Property && slot.Value)
            init.Properties.push_back({ *mapping->Property, mapping->Unit });

        const std::string label = featureLabel(chip, *feature);
        init.Identity.Name = MakeValidUtf8(info.Name + " " + label);
        init.Identity.UniqueId = key;
        init.Identity.Device = info.Device;
        init.Identity.Channel = feature->name;
        if (label != feature->name)
            init.Identity.Label = MakeValidUtf8(label);
        init.IdentityDetails = info.Details;
        init.Device = info.Record;
        init.SensorType = mapping->SensorType;
        if (!init.Properties.empty() || !init.Extras.empty())
            init.Reader = std::make_shared<THwmonReader>(
                Sessions, key, mapping->Property, mapping->Scale, std::move(roles));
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
    Owner = true;
    Scan(sensors);
}

void THwmonSource::Poll(TSensorArray& sensors)
{
    if (!state_->Owner)
        return;
    const bool changed = state_->DrainMonitor();
    if (changed || state_->RescanDue)
        state_->Scan(sensors);
}

void THwmonSource::Close() noexcept
{
    state_->Monitor.reset();
    state_->Udev.reset();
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
    return state_->Problem;
}

void Testing::SetHwmonLimitsMaxAge(std::chrono::nanoseconds age) noexcept
{
    limitsMaxAge.store(age.count(), std::memory_order_relaxed);
}

std::chrono::nanoseconds Testing::HwmonLimitsMaxAge() noexcept
{
    return std::chrono::nanoseconds(limitsMaxAge.load(std::memory_order_relaxed));
}

} // namespace System::Sensors::Linux
