#include "udev_source.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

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
