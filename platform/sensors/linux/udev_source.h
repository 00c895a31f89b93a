// The udev layer under every Linux source: a libudev context, a hotplug monitor opened before
// the devices are enumerated, and the list of one subsystem's devices in natural order of their
// sysfs names.
//
// A source is a unit: the subsystem it watches and a discovery function that turns one device
// into its sensors. TUdevSensorSource does the rest for every unit alike.
#pragma once

#include "platform/sensors/backend.h"
#include "sysfs.h"

#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct udev;
struct udev_device;
struct udev_monitor;

namespace System::Sensors::Linux {

struct TUdevDeleter {
    void operator()(udev* p) const noexcept;
    void operator()(udev_device* p) const noexcept;
    void operator()(udev_monitor* p) const noexcept;
};
using TUdevPtr = std::unique_ptr<udev, TUdevDeleter>;
using TUdevDevicePtr = std::unique_ptr<udev_device, TUdevDeleter>;
using TUdevMonitorPtr = std::unique_ptr<udev_monitor, TUdevDeleter>;

// One device, as a discovery function sees it. Its path, name and attributes come from sysfs;
// libudev makes the device only when its udev properties or parent are asked for.
class TDevice {
public:
    // A device that libudev has made already (a hotplug event's). Does not own it.
    explicit TDevice(udev_device* device) noexcept
        : device_(device)
    { }
    // The device at `sysPath`, a canonical sysfs path; `context` makes it on demand.
    TDevice(udev* context, std::string sysPath) noexcept
        : context_(context)
        , sysPath_(std::move(sysPath))
    { }
    [[nodiscard]] std::string SysPath() const;
    [[nodiscard]] std::string SysName() const;
    // The sysfs path of the parent device, or "" for a device without one.
    [[nodiscard]] std::string ParentSysPath() const;
    // The udev property `key` of the device, else of its nearest ancestor that has it; "" if none.
    [[nodiscard]] std::string Property(const char* key) const;
    // The attribute file `name` below the device's sysfs directory.
    [[nodiscard]] std::string AttributePath(std::string_view name) const;
    [[nodiscard]] TSysfsText Attribute(std::string_view name) const;
    // A text attribute made valid UTF-8, or "" where it cannot be read.
    [[nodiscard]] std::string Label(std::string_view name) const;

private:
    [[nodiscard]] udev_device* device() const;

    udev* context_ = nullptr;
    std::string sysPath_; // "" for a device made by libudev
    mutable TUdevDevicePtr owned_;
    mutable udev_device* device_ = nullptr;
};

// The name libudev gives the device at `sysPath`: its last component, '!' read as '/'.
std::string SysNameOf(std::string_view sysPath);

// An identity for a sensor of `device`: its name and the unique id "<syspath>#<channel>".
// The manufacturer, model and serial that udev gives (ID_VENDOR, ID_MODEL, ID_SERIAL_SHORT or
// ID_SERIAL, on the device or its nearest ancestor that has them) come from UdevIdentityDetails.
TSensorIdentity DeviceIdentity(const TDevice& device, std::string name, std::string_view channel);

// A sysfs device path that stays across reboots: below /sys/devices, without the numbers the
// kernel hands out in the order it probes (the class index of hwmonN, iio:deviceN, inputN,
// eventN, hidrawN; an I2C adapter's number, "i2c-13" as "i2c", and an I2C client's, "13-0040" as
// "0040"; a HID device's instance, "0003:04D8:00DD.0004" as "0003:04D8:00DD"), and without the
// class directory that held a numbered device ("…/0040/hwmon/hwmon3" is "…/0040").
std::string StableDevicePath(std::string_view sysPath);

// The bus of the device at `sysPath`: the subsystem of its nearest ancestor device that has one
// ("i2c", "platform", "acpi", "hid", "usb", "pci"), "virtual" for a device below
// /sys/devices/virtual, "" where sysfs does not say.
std::string BusOf(std::string_view sysPath);

// How a sysfs device is keyed.
enum class TDeviceKeying : unsigned char {
    SysName, // by its name, which the kernel gives by what it is ("BAT0", "intel-rapl:0")
    Path, // by `heading`@StableDevicePath: its name ("iio:device3") follows the order of probing
};

// The record of a sysfs device that a udev source lists: headed by `heading`, keyed as `keying`
// says, on the bus BusOf gives; no adapter, which only hwmon chips have.
std::shared_ptr<const TDeviceRecord> UdevDeviceRecord(
    const TDevice& device, std::string heading, TDeviceKeying keying);

// The udev properties `keys` of the device at `sysPath` itself (not its ancestors), in their
// order; "" for each it lacks. A context and device of their own: safe from any thread.
std::vector<std::string> UdevOwnProperties(
    const std::string& sysPath, std::initializer_list<const char*> keys);

// Which udev properties give a sensor's maker, model and serial, each field's keys in the order
// they are preferred, and how many devices up from the sensor's they are looked for.
struct TUdevIdentityKeys {
    std::span<const char* const> Manufacturer;
    std::span<const char* const> Model;
    std::span<const char* const> SerialNo;
    int Devices = std::numeric_limits<int>::max(); // the device itself counts as one
};
// ID_VENDOR_ENC or else ID_VENDOR, ID_MODEL_ENC or else ID_MODEL, and ID_SERIAL_SHORT or else
// ID_SERIAL, on the device or its nearest ancestor that has them, short of the adapter or
// controller the device hangs off (an I2C adapter, an SPI controller): a sensor behind a USB to
// I2C bridge is not made by the bridge's maker.
extern const TUdevIdentityKeys DeviceIdentityKeys;

// Looks up the udev properties `keys` names of the device at `sysPath` the first time a sensor
// asks: for each field the first of its keys that the device or an ancestor within reach has,
// the nearest such device giving it. A key udev encodes ("..._ENC") is decoded. No ancestor at
// or above an I2C adapter or an SPI controller is within reach. `keys` outlives the details
// (one of the constants above); an empty `sysPath` is each sensor's, from its UniqueId
// "<sysPath>#<channel>".
std::shared_ptr<const TIdentityDetails> UdevIdentityDetails(
    std::string sysPath, const TUdevIdentityKeys& keys = DeviceIdentityKeys);

struct TUdevSourceUnit {
    std::string_view Name; // for messages ("iio", "input", ...)
    std::string_view Subsystem;
    // Appends the sensors of `device`, reading metadata only. Leaves `sensors` alone for a device
    // that gives none, that vanished or whose attributes cannot be read.
    void (*Discover)(const TDevice& device, TSensorArray& sensors);
};

class TUdevSensorSource final : public TSensorSource {
public:
    explicit TUdevSensorSource(const TUdevSourceUnit& unit) noexcept
        : unit_(unit)
    { }
    ~TUdevSensorSource() override;
    [[nodiscard]] std::string_view Name() const noexcept override { return unit_.Name; }
    // Throws ESensorManagerException when libudev gives no context or no monitor.
    void Open(TSensorArray& sensors) override;
    // Throws ESensorManagerException when libudev gives no context.
    void OpenOnce(TSensorArray& sensors) override;
    void Poll(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    void open(TSensorArray& sensors, bool watch);
    void openMonitor();
    struct Entry {
        std::string SysName;
        std::string SysPath;
        TSensorArray Sensors;
    };
    void apply(udev_device* device, bool removed);
    static void withDetails(const Entry& e);
    void flatten(TSensorArray& sensors) const;

    const TUdevSourceUnit& unit_;
    TUdevPtr udev_;
    TUdevMonitorPtr monitor_;
    std::vector<Entry> devices_; // in natural order of SysName, then SysPath
};

namespace Testing {
    enum class TUdevFault : unsigned char { None, Context, Monitor };
    // Makes the next activations fail at `fault`, as on a system where libudev cannot start.
    void InjectUdevFault(TUdevFault fault) noexcept;
} // namespace Testing

} // namespace System::Sensors::Linux
