#include "hwmon_source.h"

#include "hwmon_mapping.h"
#include "hwmon_raw.h"
#include "linux_sensor.h"
#include "sysfs.h"
#include "udev_source.h"

#include <libudev.h>
#include <sensors/error.h>
#include <sensors/sensors.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <unordered_map>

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

    struct TValueSlot {
        const sensors_chip_name* Chip = nullptr;
        int Subfeature = -1; // -1: the feature has no value subfeature
        bool Readable = false;
        std::string Path; // the value subfeature's attribute
    };

    // What the readers of one source resolve their values through. Rebuilt on every scan, so
    // that no reader keeps a pointer into libsensors' chip lists across a rescan.
    struct TSession {
        bool Running = false;
        std::unordered_map<std::string, TValueSlot> Slots; // by sensor UniqueId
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

    class THwmonReader final : public TSensorReader {
    public:
        // Reads the feature's value as `property` (none: only as its extra reading).
        THwmonReader(std::weak_ptr<const TSession> session, std::string key,
            std::optional<std::uint8_t> property, double scale)
            : session_(std::move(session))
            , key_(std::move(key))
            , property_(property)
            , scale_(scale)
        { }

        TReading Read(std::uint8_t property) const override
        {
            return property_ && property == *property_ ? value() : TReading {};
        }

        // A feature without a property reports its value as its one extra reading.
        TReading ReadExtra(std::size_t index) const override
        {
            return !property_ && index == 0 ? value() : TReading {};
        }

    private:
        TReading value() const
        {
            const auto session = session_.lock();
            if (!session || !session->Running)
                return { TReadStatus::DeviceGone };
            const auto slot = session->Slots.find(key_);
            if (slot == session->Slots.end())
                return { TReadStatus::DeviceGone };
            if (slot->second.Subfeature < 0)
                return TReading::Failed(TReadStatus::Unavailable, "the chip gives no input for it");
            if (!slot->second.Readable)
                return TReading::Failed(
                    TReadStatus::PermissionDenied, "the attribute's mode does not allow reading");
            double value = 0.0;
            errno = 0;
            if (const int result
                = sensors_get_value(slot->second.Chip, slot->second.Subfeature, &value);
                result != 0)
                return failedRead(result, errno);
            // An oversized number parses as infinity: no reading either.
            if (!std::isfinite(value))
                return TReading::Failed(TReadStatus::NoData, "not a finite number");
            if (auto problem = HwmonRawProblem(slot->second.Path))
                return *std::move(problem);
            return { TReadStatus::Ok, value * scale_ };
        }

        std::weak_ptr<const TSession> session_;
        std::string key_;
        std::optional<std::uint8_t> property_;
        double scale_;
    };

    struct TChipInfo {
        std::string Name; // libsensors' chip name, "nct6775-isa-0290"
        std::string IdBase; // the stable part of the chip's sensors' UniqueIds
        std::shared_ptr<const TIdentityDetails> Details;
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

    // The first of `keys` that `device` has, where `into` is still empty; each key is looked up
    // in the device's properties read once.
    void takeProperties(udev_device* device,
        std::initializer_list<std::pair<std::string*, std::span<const char* const>>> wanted)
    {
        for (const auto& [into, keys] : wanted) {
            for (const char* key : keys) {
                if (!into->empty())
                    break;
                for (udev_list_entry* e = udev_device_get_properties_list_entry(device);
                     e != nullptr; e = udev_list_entry_get_next(e)) {
                    const char* value = udev_list_entry_get_value(e);
                    if (value != nullptr && std::strcmp(udev_list_entry_get_name(e), key) == 0) {
                        *into = MakeValidUtf8(value);
                        break;
                    }
                }
            }
        }
    }

    // Manufacturer and model from udev, looked up the first time a sensor of the chip asks: on
    // the hwmon device, else on the device it belongs to, and no further up (the controller
    // an I2C sensor hangs off is not who made the sensor).
    class TChipDetails final : public TIdentityDetails {
    public:
        explicit TChipDetails(std::string devicePath) noexcept
            : devicePath_(std::move(devicePath))
        { }

        void Complete(TSensorIdentity& identity) const noexcept override
        {
            try {
                std::call_once(looked_, [this] { lookUp(); });
                if (identity.Manufacturer.empty())
                    identity.Manufacturer = manufacturer_;
                if (identity.Model.empty())
                    identity.Model = model_;
            } catch (...) {
                // Out of memory: the sensor goes without these details.
            }
        }

    private:
        void lookUp() const
        {
            const TUdevPtr context(udev_new());
            const TUdevDevicePtr device(context
                    ? udev_device_new_from_syspath(context.get(), devicePath_.c_str())
                    : nullptr);
            if (!device)
                return;
            for (udev_device* d : { device.get(), udev_device_get_parent(device.get()) }) {
                if (d)
                    takeProperties(
                        d, { { &manufacturer_, ManufacturerKeys }, { &model_, ModelKeys } });
            }
        }

        std::string devicePath_;
        mutable std::once_flag looked_;
        mutable std::string manufacturer_;
        mutable std::string model_;
    };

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

    bool exists(const std::string& path)
    {
        return ::access(path.c_str(), F_OK) == 0;
    }

    // The parent device that libudev would give: the nearest directory above that is a device
    // (below /sys/devices, one with a uevent file); "" at the top of sysfs.
    std::string parentDevice(std::string path)
    {
        for (;;) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos || slash == 0)
                return {};
            path.resize(slash);
            if (path == "/sys")
                return {};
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

    // The hwmon class path (hwmonN) changes with probe order; the device it belongs to does not.
    // A chip whose attributes live on that device is named by the device itself.
    TChipInfo chipInfo(const sensors_chip_name& chip)
    {
        TChipInfo info { chipName(chip), chip.path, nullptr };
        const std::string device = devicePath(chip.path);
        std::string parent = classDevice(chip.path) ? parentDevice(device) : std::string();
        info.IdBase = parent.empty() ? device : std::move(parent);
        info.Details = std::make_shared<TChipDetails>(device);
        return info;
    }

    std::string featureLabel(const sensors_chip_name& chip, const sensors_feature& feature)
    {
        const std::unique_ptr<char, TFreeDeleter> label(sensors_get_label(&chip, &feature));
        return label ? label.get() : feature.name;
    }

    // libsensors finds the chip of every sensors_get_features and sensors_get_subfeature call by
    // a linear search of all chips, so walking a chip through them costs a search per feature:
    // the cost per sensor grows with the number of chips. Its record of a chip (lib/data.h) holds
    // the chip's features and subfeatures in two arrays, and sensors_get_detected_chips hands out
    // the address of the record's first member; chips are walked through those arrays once the
    // public calls have confirmed the layout, with no search per chip.
    struct TLibsensorsChip {
        sensors_chip_name Chip;
        sensors_feature* Features;
        sensors_subfeature* Subfeatures;
        int FeatureCount;
        int SubfeatureCount;
    };

    struct TFeatureView {
        const sensors_feature* Feature;
        std::span<const sensors_subfeature> Subfeatures; // walked: all of the feature's
        bool Walked;
    };

    // The chip's record where its counts and arrays are plausible, else null.
    const TLibsensorsChip* plausibleRecord(const sensors_chip_name& chip)
    {
        constexpr int Plausible = 1 << 16;
        const auto* record = reinterpret_cast<const TLibsensorsChip*>(&chip);
        const int features = record->FeatureCount;
        const int subfeatures = record->SubfeatureCount;
        if (features <= 0 || features > Plausible || subfeatures < 0 || subfeatures > Plausible
            || !record->Features || (subfeatures > 0 && !record->Subfeatures))
            return nullptr;
        return record;
    }

    // Whether the public calls agree with the chip's record on its first and last feature and on
    // the first subfeature.
    bool confirmedRecord(const sensors_chip_name& chip)
    {
        const TLibsensorsChip* record = plausibleRecord(chip);
        if (!record)
            return false;
        const int features = record->FeatureCount;
        const int subfeatures = record->SubfeatureCount;
        int nr = 0;
        const sensors_feature* first = sensors_get_features(&chip, &nr);
        nr = features - 1;
        const sensors_feature* last = sensors_get_features(&chip, &nr);
        const sensors_feature* beyond = sensors_get_features(&chip, &nr);
        if (first != record->Features || last != record->Features + (features - 1) || beyond
            || first->number != 0 || last->number != features - 1)
            return false;
        int sub = 0;
        const sensors_subfeature* firstSub = sensors_get_all_subfeatures(&chip, first, &sub);
        const bool expected = first->first_subfeature >= 0 && first->first_subfeature < subfeatures
            && record->Subfeatures[first->first_subfeature].mapping == first->number;
        return expected ? firstSub == record->Subfeatures + first->first_subfeature
                        : firstSub == nullptr;
    }

    // Whether libsensors' records have the layout above. The records are one array of one
    // type, so the first chip that libsensors lists stands for all: its search finds that chip
    // first, and the check costs the same on a machine of any size.
    bool recordLayoutConfirmed()
    {
        int nr = 0;
        const sensors_chip_name* first = sensors_get_detected_chips(nullptr, &nr);
        return first && confirmedRecord(*first);
    }

    // What libsensors' chip search compares. Its search returns the first chip of a name, so a
    // later chip of the same name is walked through the public calls, which give what they give.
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

    // The chip's features in libsensors' order, each with its subfeatures where the record
    // gives them (`useRecord`), else through the public calls, one search per feature.
    std::vector<TFeatureView> chipFeatures(const sensors_chip_name& chip, bool useRecord)
    {
        std::vector<TFeatureView> views;
        if (const TLibsensorsChip* record = useRecord ? plausibleRecord(chip) : nullptr) {
            views.reserve(static_cast<std::size_t>(record->FeatureCount));
            for (int i = 0; i < record->FeatureCount; ++i) {
                const sensors_feature& f = record->Features[i];
                int end = std::max(f.first_subfeature, 0);
                while (
                    end < record->SubfeatureCount && record->Subfeatures[end].mapping == f.number)
                    ++end;
                const int begin = std::min(std::max(f.first_subfeature, 0), end);
                views.push_back({ &f,
                    std::span<const sensors_subfeature>(
                        record->Subfeatures + begin, static_cast<std::size_t>(end - begin)),
                    true });
            }
            return views;
        }
        int nr = 0;
        while (const sensors_feature* f = sensors_get_features(&chip, &nr))
            views.push_back({ f, {}, false });
        return views;
    }

    const sensors_subfeature* valueSubfeature(
        const sensors_chip_name& chip, const TFeatureView& view, const THwmonFeatureMapping& m)
    {
        for (const sensors_subfeature_type type : m.ValueSubfeatures) {
            if (type == SENSORS_SUBFEATURE_UNKNOWN)
                continue;
            if (!view.Walked) {
                if (const sensors_subfeature* sub
                    = sensors_get_subfeature(&chip, view.Feature, type))
                    return sub;
                continue;
            }
            for (const sensors_subfeature& sub : view.Subfeatures) {
                if (sub.type == type)
                    return &sub;
            }
        }
        return nullptr;
    }

    // Whether any configuration file that libsensors reads may hold an ignore statement: the
    // word anywhere in it, or a file that cannot be read, counts.
    bool configMayIgnore(const std::string& configFile)
    {
        std::vector<std::string> files;
        if (!configFile.empty()) {
            files.push_back(configFile);
        } else {
            for (const char* path : DefaultConfigFiles) {
                if (::access(path, F_OK) == 0) {
                    files.emplace_back(path);
                    break;
                }
            }
            const TSysfsList extra = ReadDirectory("/etc/sensors.d");
            for (const std::string& name : extra.Names)
                files.push_back("/etc/sensors.d/" + name);
        }
        for (const std::string& file : files) {
            const TSysfsText text = ReadBinaryAttribute(file);
            if (text.Error == ENOENT)
                continue;
            if (!text.Ok() || text.Value.find("ignore") != std::string::npos)
                return true;
        }
        return false;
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
    bool Started = false; // sensors_init succeeded and sensors_cleanup is due
    bool Ignores = true; // the configuration may ignore features
    std::shared_ptr<TSession> Session = std::make_shared<TSession>();
    TUdevPtr Udev;
    TUdevMonitorPtr Monitor;

    void OpenMonitor();
    bool DrainMonitor();
    bool StartLibsensors();
    void StopLibsensors() noexcept;
    void Scan(TSensorArray& sensors);
    void ListChip(const sensors_chip_name& chip, bool useRecord, TSensorArray& sensors,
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
    Started = true;
    Ignores = configMayIgnore(ConfigFile);
    return true;
}

void THwmonSource::TState::StopLibsensors() noexcept
{
    Session->Running = false;
    Session->Slots.clear();
    if (Started)
        sensors_cleanup();
    Started = false;
}

void THwmonSource::TState::Scan(TSensorArray& sensors)
{
    const TSensorArray previous = std::move(sensors);
    sensors.clear();
    StopLibsensors();
    Problem.clear();
    if (!StartLibsensors())
        return;
    Session->Running = true;
    std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>> byId;
    for (const auto& sensor : previous)
        byId.emplace(sensor->UniqueId(), sensor);
    // Configured ignores are applied only by the public calls.
    const bool records = !Ignores && recordLayoutConfirmed();
    std::unordered_map<TChipKey, const sensors_chip_name*, TChipKeyHash> firstOfName;
    int nr = 0;
    while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr))
        firstOfName.try_emplace(chipKey(*chip), chip);
    for (const sensors_chip_name* chip : detectedChips())
        ListChip(*chip, records && firstOfName[chipKey(*chip)] == chip, sensors, byId);
}

void THwmonSource::TState::ListChip(const sensors_chip_name& chip, bool useRecord,
    TSensorArray& sensors,
    const std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>>& previous)
{
    const TChipInfo info = chipInfo(chip);
    for (const TFeatureView& view : chipFeatures(chip, useRecord)) {
        const sensors_feature* feature = view.Feature;
        const THwmonFeatureMapping* mapping = FindHwmonMapping(feature->type);
        if (!mapping)
            continue;
        const sensors_subfeature* value = valueSubfeature(chip, view, *mapping);
        const TValueSlot slot { &chip, value ? value->number : -1,
            value && (value->flags & SENSORS_MODE_R) != 0,
            value ? std::string(chip.path) + "/" + value->name : std::string() };
        const std::string base
            = info.IdBase + "/" + (chip.prefix ? chip.prefix : "") + ":" + feature->name;
        std::string key = base;
        for (int n = 2; !Session->Slots.try_emplace(key, slot).second; ++n)
            key = base + "#" + std::to_string(n);

        TSensorInit init;
        init.Identity.Name = MakeValidUtf8(info.Name + " " + featureLabel(chip, *feature));
        init.Identity.UniqueId = key;
        init.IdentityDetails = info.Details;
        init.SensorType = mapping->SensorType;
        if (mapping->Property) {
            if (value)
                init.Properties.push_back({ *mapping->Property, mapping->Unit });
        } else if (!mapping->Extra.empty()) {
            init.Extras.push_back({ std::string(mapping->Extra), mapping->Unit });
        }
        if (!init.Properties.empty() || !init.Extras.empty())
            init.Reader
                = std::make_shared<THwmonReader>(Session, key, mapping->Property, mapping->Scale);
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
    if (libsensorsTaken) {
        state_->Problem = "libsensors is in use by another hwmon source";
        return;
    }
    libsensorsTaken = true;
    state_->Owner = true;
    state_->Scan(sensors);
}

void THwmonSource::Poll(TSensorArray& sensors)
{
    if (state_->Owner && state_->DrainMonitor())
        state_->Scan(sensors);
}

void THwmonSource::Close() noexcept
{
    state_->Monitor.reset();
    state_->Udev.reset();
    if (!state_->Owner)
        return;
    state_->StopLibsensors();
    state_->Owner = false;
    libsensorsTaken = false;
}

const std::string& THwmonSource::Problem() const noexcept
{
    return state_->Problem;
}

} // namespace System::Sensors::Linux
