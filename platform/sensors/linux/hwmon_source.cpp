#include "hwmon_source.h"

#include "hwmon_mapping.h"
#include "hwmon_raw.h"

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
#include <span>
#include <system_error>
#include <unordered_map>

namespace System::Sensors::Linux {

namespace {
    struct TUdevDeleter {
        void operator()(udev* p) const noexcept { udev_unref(p); }
        void operator()(udev_monitor* p) const noexcept { udev_monitor_unref(p); }
        void operator()(udev_device* p) const noexcept { udev_device_unref(p); }
    };
    using TUdevPtr = std::unique_ptr<udev, TUdevDeleter>;
    using TMonitorPtr = std::unique_ptr<udev_monitor, TUdevDeleter>;
    using TDevicePtr = std::unique_ptr<udev_device, TUdevDeleter>;

    struct TFreeDeleter {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    struct TFileCloser {
        void operator()(FILE* f) const noexcept { std::fclose(f); }
    };
    using TFilePtr = std::unique_ptr<FILE, TFileCloser>;

    unsigned char byteAt(std::string_view s, std::size_t i)
    {
        return static_cast<unsigned char>(s[i]);
    }
    bool isDigit(unsigned char c)
    {
        return c >= '0' && c <= '9';
    }

    // Natural order, so that hwmon2 comes before hwmon10.
    bool naturalLess(std::string_view a, std::string_view b)
    {
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < a.size() && j < b.size()) {
            if (isDigit(byteAt(a, i)) && isDigit(byteAt(b, j))) {
                std::size_t ie = i;
                std::size_t je = j;
                while (ie < a.size() && isDigit(byteAt(a, ie)))
                    ++ie;
                while (je < b.size() && isDigit(byteAt(b, je)))
                    ++je;
                while (i + 1 < ie && a[i] == '0')
                    ++i;
                while (j + 1 < je && b[j] == '0')
                    ++j;
                const std::string_view na = a.substr(i, ie - i);
                const std::string_view nb = b.substr(j, je - j);
                if (na.size() != nb.size())
                    return na.size() < nb.size();
                if (na != nb)
                    return na < nb;
                i = ie;
                j = je;
            } else {
                if (a[i] != b[j])
                    return byteAt(a, i) < byteAt(b, j);
                ++i;
                ++j;
            }
        }
        return a.size() - i < b.size() - j;
    }

    // Labels and chip names are bytes from sysfs or sensors.conf; the framework's text is UTF-8.
    std::string validUtf8(std::string_view in)
    {
        constexpr char32_t Smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        std::string out;
        out.reserve(in.size());
        std::size_t i = 0;
        while (i < in.size()) {
            const unsigned char c = byteAt(in, i);
            const std::size_t len = c < 0x80 ? 1
                : (c >> 5) == 0x6            ? 2
                : (c >> 4) == 0xE            ? 3
                : (c >> 3) == 0x1E           ? 4
                                             : 0;
            bool ok = len != 0 && i + len <= in.size();
            char32_t cp = len == 1 ? c : c & (0x7Fu >> len);
            for (std::size_t k = 1; ok && k < len; ++k) {
                ok = (byteAt(in, i + k) & 0xC0) == 0x80;
                cp = (cp << 6) | (byteAt(in, i + k) & 0x3Fu);
            }
            ok = ok && cp >= Smallest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
            if (ok) {
                out.append(in.substr(i, len));
                i += len;
            } else {
                out.append("\uFFFD");
                ++i;
            }
        }
        return out;
    }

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

    struct TErrnoOutcome {
        int Errno;
        TReadStatus Status;
    };
    constexpr TErrnoOutcome ErrnoOutcomes[] = {
        { ENOENT, TReadStatus::DeviceGone },
        { ENODEV, TReadStatus::DeviceGone },
        { ENXIO, TReadStatus::DeviceGone },
        { EACCES, TReadStatus::PermissionDenied },
        { EPERM, TReadStatus::PermissionDenied },
    };

    // libsensors' error codes do not tell a vanished file from a garbled one; errno does.
    TReadStatus failureStatus(int error)
    {
        const auto* found = std::find_if(std::begin(ErrnoOutcomes), std::end(ErrnoOutcomes),
            [error](const TErrnoOutcome& o) { return o.Errno == error; });
        return found == std::end(ErrnoOutcomes) ? TReadStatus::NoData : found->Status;
    }

    class THwmonReader final : public TSensorReader {
    public:
        THwmonReader(std::weak_ptr<const TSession> session, std::string key, std::uint8_t property,
            double scale)
            : session_(std::move(session))
            , key_(std::move(key))
            , property_(property)
            , scale_(scale)
        { }

        TReading Read(std::uint8_t property) const override
        {
            if (property != property_)
                return {};
            const auto session = session_.lock();
            if (!session || !session->Running)
                return { TReadStatus::DeviceGone };
            const auto slot = session->Slots.find(key_);
            if (slot == session->Slots.end())
                return { TReadStatus::DeviceGone };
            if (slot->second.Subfeature < 0)
                return {};
            if (!slot->second.Readable)
                return { TReadStatus::PermissionDenied };
            double value = 0.0;
            errno = 0;
            if (sensors_get_value(slot->second.Chip, slot->second.Subfeature, &value) != 0)
                return { failureStatus(errno) };
            // An oversized number parses as infinity: no reading either.
            if (!std::isfinite(value))
                return { TReadStatus::NoData };
            if (auto problem = HwmonRawProblem(slot->second.Path))
                return *std::move(problem);
            return { TReadStatus::Ok, value * scale_ };
        }

    private:
        std::weak_ptr<const TSession> session_;
        std::string key_;
        std::uint8_t property_;
        double scale_;
    };

    struct TChipInfo {
        std::string Name; // libsensors' chip name, "nct6775-isa-0290"
        std::string IdBase; // the stable part of the chip's sensors' UniqueIds
        std::string Manufacturer;
        std::string Model;
    };

    std::string chipName(const sensors_chip_name& chip)
    {
        char buffer[256];
        if (sensors_snprintf_chip_name(buffer, sizeof buffer, &chip) < 0)
            return chip.prefix;
        return buffer;
    }

    constexpr const char* ManufacturerKeys[] = { "ID_VENDOR_FROM_DATABASE", "ID_VENDOR" };
    constexpr const char* ModelKeys[] = { "ID_MODEL_FROM_DATABASE", "ID_MODEL" };

    void takeProperty(std::string& into, udev_device* device, std::span<const char* const> keys)
    {
        for (const char* key : keys) {
            const char* value
                = into.empty() ? udev_device_get_property_value(device, key) : nullptr;
            if (value)
                into = validUtf8(value);
        }
    }

    // libsensors names a chip by its class link; libudev resolves a path one component at a
    // time, so the device's own path costs it half the steps.
    std::string devicePath(const char* classPath)
    {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(classPath, error);
        if (error)
            return classPath;
        return (std::filesystem::path(classPath).parent_path() / target).lexically_normal();
    }

    // The hwmon class path (hwmonN) changes with probe order; the device it belongs to does not.
    TChipInfo chipInfo(udev* context, const sensors_chip_name& chip)
    {
        TChipInfo info { chipName(chip), chip.path, {}, {} };
        const TDevicePtr device(context
                ? udev_device_new_from_syspath(context, devicePath(chip.path).c_str())
                : nullptr);
        if (!device)
            return info;
        udev_device* parent = udev_device_get_parent(device.get());
        info.IdBase = udev_device_get_syspath(parent ? parent : device.get());
        // No further up: the controller an I2C sensor hangs off is not who made the sensor.
        for (udev_device* d : { device.get(), parent }) {
            if (!d)
                continue;
            takeProperty(info.Manufacturer, d, ManufacturerKeys);
            takeProperty(info.Model, d, ModelKeys);
        }
        return info;
    }

    std::string featureLabel(const sensors_chip_name& chip, const sensors_feature& feature)
    {
        const std::unique_ptr<char, TFreeDeleter> label(sensors_get_label(&chip, &feature));
        return label ? label.get() : feature.name;
    }

    const sensors_subfeature* valueSubfeature(const sensors_chip_name& chip,
        const sensors_feature& feature, const THwmonFeatureMapping& m)
    {
        for (const sensors_subfeature_type type : m.ValueSubfeatures) {
            if (type == SENSORS_SUBFEATURE_UNKNOWN)
                continue;
            if (const sensors_subfeature* sub = sensors_get_subfeature(&chip, &feature, type))
                return sub;
        }
        return nullptr;
    }

    std::vector<const sensors_chip_name*> detectedChips()
    {
        std::vector<const sensors_chip_name*> chips;
        int nr = 0;
        while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr))
            chips.push_back(chip);
        // libsensors lists chips in directory order, which no file system promises.
        std::stable_sort(
            chips.begin(), chips.end(), [](const sensors_chip_name* a, const sensors_chip_name* b) {
                return naturalLess(a->path, b->path);
            });
        return chips;
    }

    bool sameSensor(const TCustomSensor& old, const TSensorInit& init, TSensorCategory category)
    {
        return old.Category() == category && old.SensorTypeOrdinal() == init.SensorType
            && old.Identity().Name == init.Identity.Name
            && old.AvailableProperties().size() == init.Properties.size();
    }
} // namespace

struct THwmonSource::TState {
    std::string ConfigFile;
    std::string Problem;
    bool Owner = false; // holds libsensors
    bool Started = false; // sensors_init succeeded and sensors_cleanup is due
    std::shared_ptr<TSession> Session = std::make_shared<TSession>();
    TUdevPtr Udev;
    TMonitorPtr Monitor;

    void OpenMonitor();
    bool DrainMonitor();
    bool StartLibsensors();
    void StopLibsensors() noexcept;
    void Scan(TSensorArray& sensors);
    void ListChip(const sensors_chip_name& chip, TSensorArray& sensors,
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
        const TDevicePtr device(udev_monitor_receive_device(Monitor.get()));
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
        byId.emplace(sensor->Identity().UniqueId, sensor);
    for (const sensors_chip_name* chip : detectedChips())
        ListChip(*chip, sensors, byId);
}

void THwmonSource::TState::ListChip(const sensors_chip_name& chip, TSensorArray& sensors,
    const std::unordered_map<std::string_view, std::shared_ptr<TCustomSensor>>& previous)
{
    const TChipInfo info = chipInfo(Udev.get(), chip);
    int nr = 0;
    while (const sensors_feature* feature = sensors_get_features(&chip, &nr)) {
        const THwmonFeatureMapping* mapping = FindHwmonMapping(feature->type);
        if (!mapping)
            continue;
        const sensors_subfeature* value = valueSubfeature(chip, *feature, *mapping);
        const TValueSlot slot { &chip, value ? value->number : -1,
            value && (value->flags & SENSORS_MODE_R) != 0,
            value ? std::string(chip.path) + "/" + value->name : std::string() };
        std::string key = info.IdBase + "/" + chip.prefix + ":" + feature->name;
        for (int n = 2; !Session->Slots.try_emplace(key, slot).second; ++n)
            key = info.IdBase + "/" + chip.prefix + ":" + feature->name + "#" + std::to_string(n);

        TSensorInit init;
        init.Identity = { validUtf8(info.Name + " " + featureLabel(chip, *feature)),
            info.Manufacturer, info.Model, {}, key };
        init.SensorType = mapping->SensorType;
        if (value && mapping->Property) {
            init.Properties.push_back({ *mapping->Property, mapping->Unit });
            init.Reader
                = std::make_shared<THwmonReader>(Session, key, *mapping->Property, mapping->Scale);
        }
        const auto old = previous.find(key);
        if (old != previous.end() && sameSensor(*old->second, init, mapping->Category))
            sensors.push_back(old->second);
        else
            sensors.push_back(MakeKindSensor(mapping->Category, std::move(init)));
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
