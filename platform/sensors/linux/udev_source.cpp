#include "udev_source.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <libudev.h>
#include <poll.h>

namespace System::Sensors::Linux {

namespace {
    std::atomic<Testing::TUdevFault> injectedFault { Testing::TUdevFault::None };

    std::string text(const char* s)
    {
        return s != nullptr ? std::string(s) : std::string();
    }

    [[noreturn]] void fail(std::string_view what, int error)
    {
        std::string message = "udev: ";
        message.append(what);
        if (error != 0)
            message.append(": ").append(std::strerror(error));
        throw ESensorManagerException(message);
    }

    bool before(std::string_view nameA, std::string_view pathA, std::string_view nameB,
        std::string_view pathB) noexcept
    {
        const int c = NaturalCompare(nameA, nameB);
        return c != 0 ? c < 0 : pathA < pathB;
    }

    // The kernel's own list of a subsystem's devices, as canonical sysfs paths:
    // /sys/bus/<name>/devices for a bus, /sys/class/<name> for a class, and none where neither
    // exists. udev_enumerate finds the same devices, but makes a libudev device of each one and
    // its parent, which the listing does not need.
    std::vector<std::string> subsystemDevices(const std::string& subsystem)
    {
        for (std::string dir :
            { "/sys/bus/" + subsystem + "/devices", "/sys/class/" + subsystem }) {
            TSysfsList list = ReadDirectory(dir);
            if (list.Error == ENOENT)
                continue;
            std::vector<std::string> paths;
            paths.reserve(list.Names.size());
            dir.push_back('/');
            // Each entry links to the device, whose own path names its sensors.
            for (const std::string& name : list.Names) {
                const TSysfsText link = ResolveLink(dir + name);
                paths.push_back(link.Ok() ? JoinLinkTarget(dir, link.Value) : dir + name);
            }
            // In udev_enumerate's order, which readdir does not keep.
            std::sort(paths.begin(), paths.end());
            return paths;
        }
        return {};
    }
} // namespace

void TUdevDeleter::operator()(udev* p) const noexcept
{
    udev_unref(p);
}
void TUdevDeleter::operator()(udev_device* p) const noexcept
{
    udev_device_unref(p);
}
void TUdevDeleter::operator()(udev_monitor* p) const noexcept
{
    udev_monitor_unref(p);
}

udev_device* TDevice::device() const
{
    if (device_ == nullptr && context_ != nullptr && !sysPath_.empty()) {
        owned_.reset(udev_device_new_from_syspath(context_, sysPath_.c_str()));
        device_ = owned_.get();
    }
    return device_;
}

std::string TDevice::SysPath() const
{
    return sysPath_.empty() ? text(udev_device_get_syspath(device_)) : sysPath_;
}

std::string TDevice::SysName() const
{
    return sysPath_.empty() ? text(udev_device_get_sysname(device_)) : SysNameOf(sysPath_);
}

std::string TDevice::ParentSysPath() const
{
    udev_device* d = device();
    udev_device* parent = d != nullptr ? udev_device_get_parent(d) : nullptr;
    return parent != nullptr ? text(udev_device_get_syspath(parent)) : std::string();
}

std::string TDevice::Property(const char* key) const
{
    for (udev_device* d = device(); d != nullptr; d = udev_device_get_parent(d)) {
        if (const char* value = udev_device_get_property_value(d, key))
            return MakeValidUtf8(value);
    }
    return {};
}

std::string TDevice::AttributePath(std::string_view name) const
{
    std::string path = SysPath();
    path.push_back('/');
    path.append(name);
    return path;
}

TSysfsText TDevice::Attribute(std::string_view name) const
{
    return ReadAttribute(AttributePath(name));
}

std::string TDevice::Label(std::string_view name) const
{
    const TSysfsText value = Attribute(name);
    return value.Ok() ? MakeValidUtf8(value.Value) : std::string();
}

std::string SysNameOf(std::string_view sysPath)
{
    const std::size_t slash = sysPath.rfind('/');
    std::string name(slash == std::string_view::npos ? sysPath : sysPath.substr(slash + 1));
    std::replace(name.begin(), name.end(), '!', '/');
    return name;
}

TSensorIdentity DeviceIdentity(const TDevice& device, std::string name, std::string_view channel)
{
    TSensorIdentity identity;
    identity.Name = std::move(name);
    identity.UniqueId = device.SysPath();
    identity.UniqueId.push_back('#');
    identity.UniqueId.append(channel);
    identity.Device = SysNameOf(device.SysPath());
    identity.Channel = channel;
    return identity;
}

namespace {
    bool numbered(std::string_view text, std::string_view prefix) noexcept
    {
        return text.size() > prefix.size() && text.starts_with(prefix)
            && text.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
    }

    bool hexDigits(std::string_view text) noexcept
    {
        return !text.empty()
            && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    }

    // "13-0040": an I2C client, by its adapter's number and its address.
    bool i2cClient(std::string_view name) noexcept
    {
        const std::size_t dash = name.find('-');
        return dash != std::string_view::npos && dash > 0
            && name.find_first_not_of("0123456789") == dash && name.size() == dash + 5
            && hexDigits(name.substr(dash + 1));
    }

    // "0003:04D8:00DD.0004": a HID device, by bus, vendor, product and instance.
    bool hidDevice(std::string_view name) noexcept
    {
        return name.size() == 19 && name[4] == ':' && name[9] == ':' && name[14] == '.'
            && hexDigits(name.substr(0, 4)) && hexDigits(name.substr(5, 4))
            && hexDigits(name.substr(10, 4)) && hexDigits(name.substr(15, 4));
    }
} // namespace

std::string StableDevicePath(std::string_view sysPath)
{
    for (const std::string_view top :
        { std::string_view("/sys/devices/"), std::string_view("/sys/") }) {
        if (sysPath.starts_with(top)) {
            sysPath.remove_prefix(top.size());
            break;
        }
    }
    std::string stable;
    while (!sysPath.empty()) {
        const std::size_t slash = sysPath.find('/');
        std::string_view part = sysPath.substr(0, slash);
        sysPath.remove_prefix(slash == std::string_view::npos ? sysPath.size() : slash + 1);
        if (part.empty() || numbered(part, "hwmon") || numbered(part, "iio:device")
            || numbered(part, "input") || numbered(part, "event") || numbered(part, "hidraw"))
            continue;
        if (numbered(part, "i2c-"))
            part = "i2c";
        else if (i2cClient(part))
            part.remove_prefix(part.find('-') + 1);
        else if (hidDevice(part))
            part = part.substr(0, 14);
        if (!stable.empty())
            stable.push_back('/');
        stable.append(part);
    }
    // The class directory that held the numbered device says nothing the path above does not.
    for (const std::string_view glue : { "/hwmon", "/input", "/hidraw" }) {
        if (std::string_view(stable).ends_with(glue)) {
            stable.resize(stable.size() - glue.size());
            break;
        }
    }
    return stable;
}

std::string BusOf(std::string_view sysPath)
{
    std::string path(sysPath);
    for (;;) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return {};
        path.resize(slash);
        if (path == "/sys/devices/virtual")
            return "virtual";
        if (path == "/sys/devices" || path == "/sys")
            return {};
        if (const TSysfsText target = ResolveLink(path + "/subsystem"); target.Ok())
            return SysNameOf(target.Value);
    }
}

std::shared_ptr<const TDeviceRecord> UdevDeviceRecord(
    const TDevice& device, std::string heading, TDeviceKeying keying)
{
    const std::string sysPath = device.SysPath();
    std::string key = keying == TDeviceKeying::SysName ? SysNameOf(sysPath)
                                                       : heading + "@" + StableDevicePath(sysPath);
    return MakeDeviceRecord(std::move(heading), MakeValidUtf8(key), {}, BusOf(sysPath));
}

namespace {
    constexpr const char* VendorKeys[] = { "ID_VENDOR_ENC", "ID_VENDOR" };
    constexpr const char* ModelKeys[] = { "ID_MODEL_ENC", "ID_MODEL" };
    constexpr const char* SerialKeys[] = { "ID_SERIAL_SHORT", "ID_SERIAL" };

    // The udev properties of a device and its ancestors, looked up once for all its sensors.
    class TUdevDetails final : public TIdentityDetails {
    public:
        TUdevDetails(std::string sysPath, const TUdevIdentityKeys& keys) noexcept
            : sysPath_(std::move(sysPath))
            , keys_(&keys)
        { }

        void Complete(TSensorIdentity& identity) const noexcept override
        {
            try {
                std::call_once(looked_, [this, &identity] {
                    const std::string_view id = identity.UniqueId;
                    lookUp(sysPath_.empty() ? std::string(id.substr(0, id.rfind('#'))) : sysPath_);
                });
                if (!found_)
                    return;
                for (auto [field, value] : { std::pair { &identity.Manufacturer, &(*found_)[0] },
                         std::pair { &identity.Model, &(*found_)[1] },
                         std::pair { &identity.SerialNo, &(*found_)[2] } }) {
                    if (field->empty())
                        *field = value->Value;
                }
            } catch (...) {
                // Out of memory: the sensor goes without these details.
            }
        }

    private:
        struct TFound {
            std::size_t Rank = std::numeric_limits<std::size_t>::max(); // index of its key
            std::string Value;
        };

        // Each device's properties once (libudev reads its database entry on every lookup of
        // a key the device does not have); a better-ranked key replaces what a nearer device
        // gave, an equal one does not.
        void lookUp(const std::string& sysPath) const
        {
            auto found = std::make_unique<std::array<TFound, 3>>();
            const TUdevPtr context(udev_new());
            const TUdevDevicePtr device(
                context ? udev_device_new_from_syspath(context.get(), sysPath.c_str()) : nullptr);
            const std::span<const char* const> wanted[]
                = { keys_->Manufacturer, keys_->Model, keys_->SerialNo };
            int level = 0;
            for (udev_device* d = device.get(); d != nullptr && level < keys_->Devices;
                 d = udev_device_get_parent(d), ++level) {
                if (level > 0 && adapter(d))
                    break;
                for (udev_list_entry* e = udev_device_get_properties_list_entry(d); e != nullptr;
                     e = udev_list_entry_get_next(e)) {
                    const char* name = udev_list_entry_get_name(e);
                    const char* value = udev_list_entry_get_value(e);
                    for (std::size_t f = 0; value != nullptr && f < std::size(wanted); ++f)
                        take((*found)[f], wanted[f], name, value);
                }
            }
            found_ = std::move(found);
        }

        // What a device hangs off rather than what it is: from there up, makers are the bus's.
        static bool adapter(udev_device* d) noexcept
        {
            const char* type = udev_device_get_devtype(d);
            const char* subsystem = udev_device_get_subsystem(d);
            const char* name = udev_device_get_sysname(d);
            return (type != nullptr && std::strcmp(type, "i2c_adapter") == 0)
                || (subsystem != nullptr && name != nullptr && std::strcmp(subsystem, "i2c") == 0
                    && numbered(name, "i2c-"))
                || (subsystem != nullptr
                    && (std::strcmp(subsystem, "i2c-adapter") == 0
                        || std::strcmp(subsystem, "spi_master") == 0));
        }

        static void take(
            TFound& found, std::span<const char* const> keys, const char* name, const char* value)
        {
            for (std::size_t rank = 0; rank < keys.size() && rank < found.Rank; ++rank) {
                if (std::strcmp(name, keys[rank]) == 0) {
                    const std::string_view key = keys[rank];
                    found = { rank,
                        MakeValidUtf8(key.ends_with("_ENC") ? DecodeUdevText(value) : value) };
                    return;
                }
            }
        }

        std::string sysPath_; // "": the path in each sensor's UniqueId, before its '#'
        const TUdevIdentityKeys* keys_;
        mutable std::once_flag looked_;
        // Made by the first lookup: a sensor that is listed and never asked carries no room.
        mutable std::unique_ptr<const std::array<TFound, 3>> found_;
    };
} // namespace

const TUdevIdentityKeys DeviceIdentityKeys { VendorKeys, ModelKeys, SerialKeys };

std::vector<std::string> UdevOwnProperties(
    const std::string& sysPath, std::initializer_list<const char*> keys)
{
    std::vector<std::string> values(keys.size());
    const TUdevPtr context(udev_new());
    const TUdevDevicePtr device(
        context ? udev_device_new_from_syspath(context.get(), sysPath.c_str()) : nullptr);
    if (!device)
        return values;
    std::size_t i = 0;
    for (const char* key : keys) {
        if (const char* value = udev_device_get_property_value(device.get(), key))
            values[i] = MakeValidUtf8(value);
        ++i;
    }
    return values;
}

std::shared_ptr<const TIdentityDetails> UdevIdentityDetails(
    std::string sysPath, const TUdevIdentityKeys& keys)
{
    return std::make_shared<TUdevDetails>(std::move(sysPath), keys);
}

TUdevSensorSource::~TUdevSensorSource()
{
    Close();
}

void TUdevSensorSource::Open(TSensorArray& sensors)
{
    open(sensors, true);
}

void TUdevSensorSource::OpenOnce(TSensorArray& sensors)
{
    open(sensors, false);
}

void TUdevSensorSource::openMonitor()
{
    const Testing::TUdevFault fault = injectedFault.load();
    errno = 0;
    monitor_.reset(fault == Testing::TUdevFault::Monitor
            ? nullptr
            : udev_monitor_new_from_netlink(udev_.get(), "udev"));
    const std::string subsystem(unit_.Subsystem);
    if (!monitor_
        || udev_monitor_filter_add_match_subsystem_devtype(
               monitor_.get(), subsystem.c_str(), nullptr)
            < 0
        || udev_monitor_enable_receiving(monitor_.get()) < 0) {
        const int error = errno;
        Close();
        fail("cannot open the hotplug monitor for " + subsystem + " devices", error);
    }
}

void TUdevSensorSource::open(TSensorArray& sensors, bool watch)
{
    Close();
    errno = 0;
    udev_.reset(injectedFault.load() == Testing::TUdevFault::Context ? nullptr : udev_new());
    if (!udev_)
        fail("cannot create a libudev context (udev_new failed)", errno);
    if (watch)
        openMonitor();
    const std::string subsystem(unit_.Subsystem);

    // A list that cannot be read gives no devices, and an entry that does not make a device (one
    // that loops, or vanished since) is skipped: one bad entry must not hide its neighbours.
    for (std::string& path : subsystemDevices(subsystem)) {
        Entry e { SysNameOf(path), std::move(path), {} };
        unit_.Discover(TDevice(udev_.get(), e.SysPath), e.Sensors);
        if (e.Sensors.empty())
            continue; // gone since the scan, or no sensor
        withDetails(e);
        devices_.push_back(std::move(e));
    }
    std::sort(devices_.begin(), devices_.end(), [](const Entry& a, const Entry& b) {
        return before(a.SysName, a.SysPath, b.SysName, b.SysPath);
    });
    flatten(sensors);
}

void TUdevSensorSource::Poll(TSensorArray& sensors)
{
    if (!monitor_)
        return;
    bool changed = false;
    pollfd pfd { udev_monitor_get_fd(monitor_.get()), POLLIN, 0 };
    while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0) {
        const TUdevDevicePtr device(udev_monitor_receive_device(monitor_.get()));
        if (!device)
            break;
        const char* subsystem = udev_device_get_subsystem(device.get());
        if (subsystem == nullptr || unit_.Subsystem != subsystem)
            continue;
        const char* action = udev_device_get_action(device.get());
        apply(device.get(), action != nullptr && std::strcmp(action, "remove") == 0);
        changed = true;
    }
    if (changed)
        flatten(sensors);
}

void TUdevSensorSource::apply(udev_device* device, bool removed)
{
    Entry e { text(udev_device_get_sysname(device)), text(udev_device_get_syspath(device)), {} };
    auto at
        = std::lower_bound(devices_.begin(), devices_.end(), e, [](const Entry& a, const Entry& b) {
              return before(a.SysName, a.SysPath, b.SysName, b.SysPath);
          });
    const bool present = at != devices_.end() && at->SysPath == e.SysPath;
    if (!removed)
        unit_.Discover(TDevice(device), e.Sensors);
    withDetails(e);
    if (present && e.Sensors.empty())
        devices_.erase(at);
    else if (present)
        at->Sensors = std::move(e.Sensors);
    else if (!e.Sensors.empty())
        devices_.insert(at, std::move(e));
}

void TUdevSensorSource::withDetails(const Entry& e)
{
    if (e.Sensors.empty())
        return;
    // The sensors' UniqueIds hold the device's path.
    const std::shared_ptr<const TIdentityDetails> details = UdevIdentityDetails({});
    for (const auto& sensor : e.Sensors)
        SetIdentityDetails(*sensor, details);
}

void TUdevSensorSource::flatten(TSensorArray& sensors) const
{
    sensors.clear();
    for (const Entry& e : devices_)
        sensors.insert(sensors.end(), e.Sensors.begin(), e.Sensors.end());
}

void TUdevSensorSource::Close() noexcept
{
    devices_.clear();
    monitor_.reset();
    udev_.reset();
}

void Testing::InjectUdevFault(TUdevFault fault) noexcept
{
    injectedFault.store(fault);
}

} // namespace System::Sensors::Linux
