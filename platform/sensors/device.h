// The device a sensor belongs to, as its source knows it: one record shared by all the sensors
// of that device, so that every output heads, groups and keys them alike without working it out
// again from names or ids.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace System::Sensors {

struct TDeviceRecord {
    // The device as people read it: for a hwmon chip the libsensors chip name as `sensors`
    // prints it ("coretemp-isa-0000", "ina219-i2c-13-40"); for a sysfs device its driver's or
    // its own name ("accel_3d", "Lid Switch", "BAT0"); for a service what it serves
    // ("gpsd /dev/ttyUSB0", "GeoClue").
    std::string Heading;
    // What names the device across reboots and probe orders. For a hwmon chip on a bus whose
    // numbers are fixed (isa, pci, acpi, virtual, mdio) the libsensors chip name; on a bus
    // numbered as it was enumerated (i2c, hid, spi, scsi, usb) the chip's prefix and its
    // device path with those numbers taken out ("ina219@pci0000:00/0000:00:14.0/usb1/1-2/
    // 1-2:1.0/i2c/0040"). Two devices of one machine never share a key; a second chip of one
    // name gets "#2". Never a class index such as hwmonN or iio:deviceN.
    std::string Key;
    // The adapter as `sensors` prints it (libsensors' adapter name: "ISA adapter", "PCI adapter",
    // the I2C adapter's own name "MCP2221 usb-i2c bridge"); empty where the device is no hwmon
    // chip.
    std::string Adapter;
    // The bus the device hangs off, in the kernel's words: "isa", "pci", "i2c", "spi", "usb",
    // "hid", "platform", "acpi", "virtual", ...; empty where the platform does not say.
    std::string Bus;

    bool operator==(const TDeviceRecord&) const = default;
};

// A device of one sensor whose source gives no record of its own: headed by `heading`, keyed
// by `key`.
std::shared_ptr<const TDeviceRecord> MakeDeviceRecord(
    std::string heading, std::string key, std::string adapter = {}, std::string bus = {});

// The text of a udev property that udev encoded for safety (ID_VENDOR_ENC, ID_MODEL_ENC: each
// byte that is no plain character as "\xNN"), decoded; a malformed escape stays as it is.
std::string DecodeUdevText(std::string_view encoded);

} // namespace System::Sensors
