#include "udev_source.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include <libudev.h>

namespace System::Sensors::Linux {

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

} // namespace System::Sensors::Linux
