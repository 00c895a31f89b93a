// The input, power-supply and HID sources: which devices give which sensors.
#include "testbed.h"

#include <cerrno>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::o;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;

namespace {

// One sensor a device must give. Type and Properties hold ordinals, which have a meaning only
// together with Category, because each category has its own enumerations.
struct Expected {
    TSensorCategory Category;
    std::uint8_t Type;
    // In the order the sensor lists them; left empty for a sensor that stands for a device but
    // offers no value.
    std::vector<std::uint8_t> Properties;
    std::string Name;
};

// One mock device and the sensors it must give. The members from ParentSubsystem on have defaults,
// so most rows can stop at Sensors; an empty Sensors list means that the source must pass over the
// device.
struct DeviceCase {
    const char* Case;
    // The source under test, held by address: a row is copied around by GoogleTest, while the unit
    // it points to is not.
    const TUdevSourceUnit* Unit;
    std::string Subsystem;
    std::string SysName;
    // Sysfs files by name, as text with the newline that the kernel writes. A name may contain a
    // slash, which is how a row gives its device a child such as hwmon2/name.
    TAttributes Attributes;
    // Udev properties, the ID_INPUT kind of keys, kept apart from the files because the sources
    // consult both.
    TAttributes Properties;
    std::vector<Expected> Sensors;
    std::string ParentSubsystem = {}; // a parent device carrying ParentAttributes, if set
    TAttributes ParentAttributes = {}; // binary, in hexadecimal digits
    TAttributes ParentProperties = {};
};

// Lets a failure show the case's name instead of the bytes of the struct.
void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.Case;
}

class SourceMapping : public ::testing::TestWithParam<DeviceCase> { };

TEST_P(SourceMapping, DeviceGivesTheseSensors)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const DeviceCase& c = GetParam();
    // A new testbed for each row, so devices do not leak from one row into the next and "parent0"
    // can be used again each time.
    Testbed bed;
    std::string parent;
    // Without a parent subsystem the path stays empty, and the device is added with no parent.
    if (!c.ParentSubsystem.empty()) {
        // The parent comes first because the device is attached to the path that Add() returns.
        parent = bed.Add(c.ParentSubsystem, "parent0", {}, c.ParentProperties);
        // Written as hexadecimal digits because a report descriptor is binary. This must happen
        // before the source is opened, as the descriptor decides which sensors there are.
        for (const auto& [name, hex] : c.ParentAttributes)
            bed.SetHexAttribute(parent, name, hex);
    }
    bed.Add(c.Subsystem, c.SysName, c.Attributes, c.Properties, parent);

    // Only the row's own source is opened, so no other source can add to the count.
    const TSensorArray sensors = OpenSource(*c.Unit);
    // Fatal, because the loop indexes both lists by the same position. It also catches a sensor
    // too many, not only one missing.
    ASSERT_EQ(sensors.size(), c.Sensors.size());
    // Compared position by position, so the order in which a source lists a device's sensors is
    // part of the expectation.
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        EXPECT_EQ(sensors[i]->Category(), c.Sensors[i].Category);
        // The class must fit the category: code that picks a sensor by category may then treat it
        // as that class.
        EXPECT_TRUE(sensors[i]->InheritsFrom(SensorClassOf(c.Sensors[i].Category)));
        EXPECT_EQ(sensors[i]->SensorTypeOrdinal(), c.Sensors[i].Type);
        std::vector<std::uint8_t> properties;
        // Reduced to ordinals, so that one comparison serves the property enumerations of all
        // categories.
        for (const TSensorProperty& p : sensors[i]->AvailableProperties())
            properties.push_back(p.Ordinal);
        EXPECT_EQ(properties, c.Sensors[i].Properties);
        EXPECT_EQ(sensors[i]->Identity().Name, c.Sensors[i].Name);
    }
}

using C = TSensorCategory;
using Mech = TCustomMechanicalSensor::TProperty;
using El = TCustomElectricalSensor::TProperty;

// A battery with every value the source measures. The voltage, current, power and temperature
// files give one sensor each; type, manufacturer, model and serial number add none.
TAttributes battery()
{
    return { { "type", "Battery\n" }, { "voltage_now", "12000000\n" },
        { "current_now", "1500000\n" }, { "power_now", "18000000\n" }, { "temp", "301\n" },
        { "manufacturer", "ACME\n" }, { "model_name", "Cell 9\n" }, { "serial_number", "0042\n" } };
}

// Capability files hold hexadecimal bit masks, highest word first. "14" is binary 10100, two
// switches and so an array; "1 0" has its single bit in the upper word and is still one switch.
// Axes work alike: "7" is three axes, "3" is two. A file that reads 0 or makes no sense gives no
// switch, but where the file is absent udev's property is enough, and an accelerometer with
// unknown axes is taken to have three. The touchscreen has the same axis mask as the two-axis
// accelerometer, so only the udev property tells them apart. Event nodes are skipped, or switches
// would be listed twice.
INSTANTIATE_TEST_SUITE_P(Input, SourceMapping,
    ::testing::Values(DeviceCase { "lid switch", &InputSourceUnit, "input", "input3",
                          { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } },
                          { { "ID_INPUT", "1" }, { "ID_INPUT_SWITCH", "1" } },
                          { { C::Mechanical, o(TMechanicalSensorType::BooleanSwitch),
                              { o(Mech::SwitchState) }, "Lid Switch" } } },
        DeviceCase { "jack switches form an array", &InputSourceUnit, "input", "input9",
            { { "name", "HDA Intel PCH Headphone\n" }, { "capabilities/sw", "14\n" } },
            { { "ID_INPUT", "1" }, { "ID_INPUT_SWITCH", "1" } },
            { { C::Mechanical, o(TMechanicalSensorType::BooleanSwitchArray),
                { o(Mech::SwitchArrayState) }, "HDA Intel PCH Headphone" } } },
        DeviceCase { "switch bits beyond the first word", &InputSourceUnit, "input", "input4",
            { { "name", "Wide\n" }, { "capabilities/sw", "1 0\n" } }, {},
            { { C::Mechanical, o(TMechanicalSensorType::BooleanSwitch), { o(Mech::SwitchState) },
                "Wide" } } },
        DeviceCase { "no switch bits", &InputSourceUnit, "input", "input5",
            { { "name", "Power Button\n" }, { "capabilities/sw", "0\n" },
                { "capabilities/key", "10000000000000 0\n" } },
            { { "ID_INPUT_KEY", "1" } }, {} },
        DeviceCase { "garbage switch bits", &InputSourceUnit, "input", "input6",
            { { "name", "Odd\n" }, { "capabilities/sw", "zz\n" } }, {}, {} },
        DeviceCase { "accelerometer by its axes", &InputSourceUnit, "input", "input7",
            { { "name", "Accelerometer\n" }, { "capabilities/abs", "7\n" } },
            { { "ID_INPUT", "1" }, { "ID_INPUT_ACCELEROMETER", "1" } },
            { { C::Motion, o(TMotionSensorType::Accelerometer3D),
                { o(TCustomMotionSensor::TProperty::AccelerationX),
                    o(TCustomMotionSensor::TProperty::AccelerationY),
                    o(TCustomMotionSensor::TProperty::AccelerationZ) },
                "Accelerometer" } } },
        DeviceCase { "two-axis accelerometer", &InputSourceUnit, "input", "input8",
            { { "name", "Tilt\n" }, { "capabilities/abs", "3\n" } },
            { { "ID_INPUT_ACCELEROMETER", "1" } },
            { { C::Motion, o(TMotionSensorType::Accelerometer2D),
                { o(TCustomMotionSensor::TProperty::AccelerationX),
                    o(TCustomMotionSensor::TProperty::AccelerationY) },
                "Tilt" } } },
        DeviceCase { "touchscreen", &InputSourceUnit, "input", "input12",
            { { "name", "ELAN Touchscreen\n" }, { "capabilities/abs", "3\n" } },
            { { "ID_INPUT", "1" }, { "ID_INPUT_TOUCHSCREEN", "1" } },
            { { C::Biometric, o(TBiometricSensorType::Touch),
                { o(TCustomBiometricSensor::TProperty::Touch) }, "ELAN Touchscreen" } } },
        DeviceCase { "a switch known to udev only", &InputSourceUnit, "input", "input13",
            { { "name", "Tablet Mode\n" } }, { { "ID_INPUT_SWITCH", "1" } },
            { { C::Mechanical, o(TMechanicalSensorType::BooleanSwitch), { o(Mech::SwitchState) },
                "Tablet Mode" } } },
        DeviceCase { "an accelerometer whose axes cannot be read", &InputSourceUnit, "input",
            "input14", { { "name", "Accel\n" } }, { { "ID_INPUT_ACCELEROMETER", "1" } },
            { { C::Motion, o(TMotionSensorType::Accelerometer3D),
                { o(TCustomMotionSensor::TProperty::AccelerationX),
                    o(TCustomMotionSensor::TProperty::AccelerationY),
                    o(TCustomMotionSensor::TProperty::AccelerationZ) },
                "Accel" } } },
        DeviceCase { "an event node is no device of its own", &InputSourceUnit, "input", "event3",
            { { "capabilities/sw", "1\n" } }, { { "ID_INPUT_SWITCH", "1" } }, {} }));

// A thermal zone that no hwmon device lists is a temperature named by its type; one with a
// hwmon child is hwmon's; cooling devices are no sensors.
INSTANTIATE_TEST_SUITE_P(Thermal, SourceMapping,
    ::testing::Values(
        DeviceCase { "a zone without hwmon", &ThermalSourceUnit, "thermal", "thermal_zone2",
            { { "type", "x86_pkg_temp\n" }, { "temp", "52000\n" },
                { "trip_point_0_type", "passive\n" }, { "trip_point_0_temp", "95000\n" } },
            {},
            { { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                { o(TCustomEnvironmentalSensor::TProperty::Temperature) }, "x86_pkg_temp" } } },
        DeviceCase { "a zone with a hwmon child is hwmon's", &ThermalSourceUnit, "thermal",
            "thermal_zone0",
            { { "type", "acpitz\n" }, { "temp", "47000\n" }, { "hwmon1/name", "acpitz\n" } }, {},
            {} },
        DeviceCase { "a zone without a type goes by its name", &ThermalSourceUnit, "thermal",
            "thermal_zone7", { { "temp", "40000\n" } }, {},
            { { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                { o(TCustomEnvironmentalSensor::TProperty::Temperature) }, "thermal_zone7" } } },
        DeviceCase { "a cooling device is no sensor", &ThermalSourceUnit, "thermal",
            "cooling_device0",
            { { "type", "Processor\n" }, { "cur_state", "0\n" }, { "max_state", "3\n" } }, {},
            {} }));

// Each supply first gives a sensor for itself, of unknown type and with no properties, and then
// one for each value it measures, in the order voltage, current, power, temperature. So "AC" with
// only voltage_now gives two sensors, and the charger with nothing measured just the first;
// "online" adds none. BAT1 has a voltage_now file, but its hwmon child reports the measurements,
// so listing the voltage here would show it twice. A missing type file does not keep a supply from
// being listed. The names are the device's name plus the quantity.
INSTANTIATE_TEST_SUITE_P(PowerSupply, SourceMapping,
    ::testing::Values(
        DeviceCase { "battery", &PowerSupplySourceUnit, "power_supply", "BAT0", battery(), {},
            { { C::Electrical, UnknownSensorType, {}, "BAT0" },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(El::Voltage) },
                    "BAT0 voltage" },
                { C::Electrical, o(TElectricalSensorType::Current), { o(El::Current) },
                    "BAT0 current" },
                { C::Electrical, o(TElectricalSensorType::ElectricalPower), { o(El::Power) },
                    "BAT0 power" },
                { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                    { o(TCustomEnvironmentalSensor::TProperty::Temperature) },
                    "BAT0 temperature" } } },
        DeviceCase { "ups with voltage only", &PowerSupplySourceUnit, "power_supply", "ups0",
            { { "type", "UPS\n" }, { "voltage_now", "230000000\n" } }, {},
            { { C::Electrical, UnknownSensorType, {}, "ups0" },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(El::Voltage) },
                    "ups0 voltage" } } },
        DeviceCase { "mains adapter", &PowerSupplySourceUnit, "power_supply", "AC",
            { { "type", "Mains\n" }, { "online", "1\n" }, { "voltage_now", "5000000\n" } }, {},
            { { C::Electrical, UnknownSensorType, {}, "AC" },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(El::Voltage) },
                    "AC voltage" } } },
        DeviceCase { "usb pd source", &PowerSupplySourceUnit, "power_supply",
            "ucsi-source-psy-USBC000:001",
            { { "type", "USB\n" }, { "voltage_now", "20000000\n" },
                { "current_now", "3250000\n" } },
            {},
            { { C::Electrical, UnknownSensorType, {}, "ucsi-source-psy-USBC000:001" },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(El::Voltage) },
                    "ucsi-source-psy-USBC000:001 voltage" },
                { C::Electrical, o(TElectricalSensorType::Current), { o(El::Current) },
                    "ucsi-source-psy-USBC000:001 current" } } },
        DeviceCase { "wireless charger with nothing measured", &PowerSupplySourceUnit,
            "power_supply", "wlc", { { "type", "Wireless\n" }, { "online", "0\n" } }, {},
            { { C::Electrical, UnknownSensorType, {}, "wlc" } } },
        DeviceCase { "battery whose hwmon child measures", &PowerSupplySourceUnit, "power_supply",
            "BAT1",
            { { "type", "Battery\n" }, { "voltage_now", "1\n" }, { "hwmon2/name", "BAT1\n" } }, {},
            { { C::Electrical, UnknownSensorType, {}, "BAT1" } } },
        DeviceCase { "battery without type", &PowerSupplySourceUnit, "power_supply", "BAT2",
            { { "voltage_now", "1\n" } }, {},
            { { C::Electrical, UnknownSensorType, {}, "BAT2" },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(El::Voltage) },
                    "BAT2 voltage" } } }));

// A zone needs neither a name file nor a range to be listed: without a name it goes by its device
// name, as intel-rapl:1 does. The control device has no counter and gives nothing. The MMIO zone
// has both a name and a counter and is still left out, because it covers the package that
// intel-rapl:0 already counts; listing both would make anyone who sums the zones count that power
// twice.
INSTANTIATE_TEST_SUITE_P(Powercap, SourceMapping,
    ::testing::Values(DeviceCase { "package zone", &PowercapSourceUnit, "powercap", "intel-rapl:0",
                          { { "name", "package-0\n" }, { "energy_uj", "1000\n" },
                              { "max_energy_range_uj", "262143328850\n" } },
                          {},
                          { { C::Electrical, o(TElectricalSensorType::ElectricalPower),
                              { o(El::Power) }, "package-0" } } },
        DeviceCase { "zone without a name", &PowercapSourceUnit, "powercap", "intel-rapl:1",
            { { "energy_uj", "1000\n" } }, {},
            { { C::Electrical, o(TElectricalSensorType::ElectricalPower), { o(El::Power) },
                "intel-rapl:1" } } },
        DeviceCase { "the control type is no zone", &PowercapSourceUnit, "powercap", "intel-rapl",
            { { "enabled", "1\n" } }, {}, {} },
        DeviceCase { "the MMIO interface counts the package again", &PowercapSourceUnit, "powercap",
            "intel-rapl-mmio:0", { { "name", "package-0\n" }, { "energy_uj", "1\n" } }, {}, {} }));

// Usage Page (POS barcode scanner), Usage, Collection (Application), End Collection.
constexpr const char* barcodeDescriptor = "058c0902a101c0";
// Two digits to a byte, so these fourteen digits become seven bytes on the parent device. The
// three descriptors are complete by themselves, which lets a row join two of them.
constexpr const char* scaleDescriptor = "058d0920a101c0";
constexpr const char* msrDescriptor = "058e0901a101c0";

// The descriptor is read from the hid parent, not from the hidraw node, so a node without such a
// parent gives no sensor. The name's first part is the parent's HID_NAME, or the node's own name
// where that is missing, as in "hidraw1 scale". The stripe reader is listed as a scanner of
// unknown type without properties. In the combined row the scale's descriptor comes first, yet the
// barcode sensor is expected first: the order is the source's, not the descriptor's. The
// keyboard's descriptor is well formed but has no page that the source maps.
INSTANTIATE_TEST_SUITE_P(Hid, SourceMapping,
    ::testing::Values(DeviceCase { "barcode scanner", &HidSourceUnit, "hidraw", "hidraw0", {}, {},
                          { { C::Scanner, o(TScannerSensorType::Barcode),
                              { o(TCustomScannerSensor::TProperty::BarcodeData) },
                              "Honeywell Scanner barcode" } },
                          "hid", { { "report_descriptor", barcodeDescriptor } },
                          { { "HID_NAME", "Honeywell Scanner" } } },
        DeviceCase { "scale", &HidSourceUnit, "hidraw", "hidraw1", {}, {},
            { { C::Mechanical, o(TMechanicalSensorType::Scale), { o(Mech::Weight) },
                "hidraw1 scale" } },
            "hid", { { "report_descriptor", scaleDescriptor } } },
        DeviceCase { "magnetic stripe reader", &HidSourceUnit, "hidraw", "hidraw2", {}, {},
            { { C::Scanner, UnknownSensorType, {}, "hidraw2 msr" } }, "hid",
            { { "report_descriptor", msrDescriptor } } },
        DeviceCase { "scanner with a scale", &HidSourceUnit, "hidraw", "hidraw3", {}, {},
            { { C::Scanner, o(TScannerSensorType::Barcode),
                  { o(TCustomScannerSensor::TProperty::BarcodeData) }, "hidraw3 barcode" },
                { C::Mechanical, o(TMechanicalSensorType::Scale), { o(Mech::Weight) },
                    "hidraw3 scale" } },
            "hid", { { "report_descriptor", std::string(scaleDescriptor) + barcodeDescriptor } } },
        DeviceCase { "keyboard", &HidSourceUnit, "hidraw", "hidraw4", {}, {}, {}, "hid",
            { { "report_descriptor", "05010906a101050719e0c0" } } },
        DeviceCase { "hidraw without a hid parent descriptor", &HidSourceUnit, "hidraw", "hidraw5",
            {}, {}, {} }));

} // namespace
