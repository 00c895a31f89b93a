// HID point-of-sale devices, known by the usage pages of their report descriptors. Their data
// arrives as input reports, which nothing here waits for: the properties are listed, their
// values are unavailable.
#include "hid_descriptor.h"
#include "linux_sensor.h"
#include "sources.h"

#include <algorithm>
#include <array>

namespace System::Sensors::Linux {

namespace {
    struct Page {
        std::uint16_t UsagePage;
        std::string_view Channel;
        TSensorCategory Category;
        std::uint8_t SensorType;
        std::uint8_t Property; // NoProperty for none
        TUnit Unit;
    };

    constexpr std::uint8_t NoProperty = 0xFF;

    constexpr std::array<Page, 3> pages { {
        { 0x8C, "barcode", TSensorCategory::Scanner,
            static_cast<std::uint8_t>(TScannerSensorType::Barcode),
            static_cast<std::uint8_t>(TCustomScannerSensor::TProperty::BarcodeData), {} },
        { 0x8D, "scale", TSensorCategory::Mechanical,
            static_cast<std::uint8_t>(TMechanicalSensorType::Scale),
            static_cast<std::uint8_t>(TCustomMechanicalSensor::TProperty::Weight),
            TUnit::Kilogram },
        { 0x8E, "msr", TSensorCategory::Scanner, UnknownSensorType, NoProperty, {} },
    } };

    void discover(const TDevice& device, TSensorArray& sensors)
    {
        // The hid device whose hidraw node this is: what the node's "device" link points to.
        const std::string hid = device.ParentSysPath();
        if (hid.empty())
            return;
        const TSysfsText descriptor = ReadBinaryAttribute(hid + "/report_descriptor");
        if (!descriptor.Ok())
            return;
        const std::vector<std::uint16_t> declared = HidUsagePages(descriptor.Value);
        std::string name = device.Property("HID_NAME");
        if (name.empty())
            name = device.SysName();
        std::shared_ptr<const TDeviceRecord> record;
        for (const Page& page : pages) {
            if (std::find(declared.begin(), declared.end(), page.UsagePage) == declared.end())
                continue;
            if (!record)
                record = UdevDeviceRecord(device, name, TDeviceKeying::Path);
            TSensorInit init;
            init.Device = record;
            init.Identity
                = DeviceIdentity(device, name + " " + std::string(page.Channel), page.Channel);
            init.SensorType = page.SensorType;
            if (page.Property != NoProperty)
                init.Properties = { { page.Property, page.Unit } };
            sensors.push_back(CreateKindSensor(page.Category, std::move(init)));
        }
    }
} // namespace

const TUdevSourceUnit HidSourceUnit { "hid", "hidraw", &discover };

} // namespace System::Sensors::Linux
