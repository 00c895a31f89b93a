#include "hwmon_chip.h"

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
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <utility>

namespace System::Sensors::Linux::Hwmon {

namespace {
    struct TFreeDeleter {
        void operator()(char* p) const noexcept { std::free(p); }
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

} // namespace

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
        slot.Average = sensors_get_subfeature(&chip, &feature, SENSORS_SUBFEATURE_POWER_AVERAGE);
    if (feature.type == SENSORS_FEATURE_TEMP) {
        const sensors_subfeature* type
            = sensors_get_subfeature(&chip, &feature, SENSORS_SUBFEATURE_TEMP_TYPE);
        if (type && flagRole(type->type) == TFlagRole::SensorType)
            slot.Type = type;
    }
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

} // namespace System::Sensors::Linux::Hwmon
