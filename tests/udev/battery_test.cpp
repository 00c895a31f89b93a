// A power supply's own sensor: which extra readings each kind of supply gives, what each
// attribute's text reads as, the times left it works out, and its identity.
#include "testbed.h"

#include "platform/sensors/linux/sysfs.h"

#include <gmock/gmock.h>

#include <cerrno>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;
using K = Linux::Testing::TSysfsFaultKind;

namespace {

// Makes a name googletest accepts out of a free-text case name: whatever is not a lower-case
// letter or a digit becomes an underscore, capitals and each byte of a "µ" included. "capacity -1"
// becomes "capacity__1", "energy in Wh" becomes "energy_in__h". Names within one suite have to
// stay unique after this, so two cases that differ just in capitals or punctuation would clash.
std::string caseName(std::string name)
{
    for (char& ch : name)
        ch = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ? ch : '_';
    return name;
}

// Keeps the order of ExtraReadings(), because a name's position in the result is also the index
// ReadExtra() takes. Comparing the result with a list therefore checks the order as well as the
// set.
std::vector<std::string> extraNames(const TCustomSensor& sensor)
{
    std::vector<std::string> names;
    for (const TExtraReading& e : sensor.ExtraReadings())
        names.push_back(e.Name);
    return names;
}

// The supply's own sensor is part of the result, at the front; a test that wants just its
// neighbours has to drop that entry.
std::vector<std::string> sensorNames(const TSensorArray& sensors)
{
    std::vector<std::string> names;
    for (const auto& sensor : sensors)
        names.push_back(sensor->Identity().Name);
    return names;
}

// One supply described by its attributes, with the sensors and readings that must come of them.
// Both lists are compared in order and in full, so a reading too many fails the case just as a
// missing one does.
struct StateCase {
    const char* Case;
    // Each text ends in a newline, as sysfs hands it out, so the cases also cover its removal.
    TAttributes Attributes;
    std::vector<std::string> Extras; // of the supply's own sensor
    std::vector<std::string> Measuring; // the names of the sensors beside it
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// StateCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.Case;
}

class SupplyState : public ::testing::TestWithParam<StateCase> { };

// Checks what is listed, not what it reads: a supply's own sensor comes first, carries the bare
// device name and offers its data as extra readings, while measured quantities such as voltage go
// to separate sensors behind it.
TEST_P(SupplyState, IsTheSupplysOwnSensor)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const StateCase& c = GetParam();
    Testbed bed;
    bed.Add("power_supply", "PS0", c.Attributes);
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    // Fatal, because the next line takes the first element and the erase further down needs one
    // too.
    ASSERT_FALSE(sensors.empty());
    const TCustomSensor& supply = *sensors[0];
    EXPECT_EQ(supply.Identity().Name, "PS0");
    EXPECT_EQ(supply.Category(), TSensorCategory::Electrical);
    EXPECT_EQ(supply.SensorTypeOrdinal(), UnknownSensorType);
    // The supply's own sensor has no standard property at all; voltage, current, power and
    // temperature belong to the sensors beside it.
    EXPECT_TRUE(supply.AvailableProperties().empty());
    EXPECT_EQ(extraNames(supply), c.Extras);
    std::vector<std::string> beside = sensorNames(sensors);
    beside.erase(beside.begin());
    EXPECT_EQ(beside, c.Measuring);
}

// The rows show which attributes bring which reading. HealthPercent needs the full amount and its
// design value; TimeToFull worked out from a rate needs a status and the full amount. Capacity is
// worked out when energy_now and energy_full stand in for it. A capacity_level is listed where
// there is no capacity, and Scope is listed even when the supply does not name one. With energy
// amounts but no power_now, current_now counts as power, so "PS0 power" appears instead of "PS0
// current".
INSTANTIATE_TEST_SUITE_P(Supplies, SupplyState,
    ::testing::Values(
        StateCase { "laptop battery counting energy",
            { { "type", "Battery\n" }, { "status", "Discharging\n" }, { "present", "1\n" },
                { "technology", "Li-poly\n" }, { "cycle_count", "112\n" },
                { "voltage_now", "12384000\n" }, { "power_now", "7120000\n" },
                { "energy_full_design", "57000000\n" }, { "energy_full", "51220000\n" },
                { "energy_now", "38140000\n" }, { "capacity", "74\n" },
                { "capacity_level", "Normal\n" }, { "health", "Good\n" },
                { "charge_control_start_threshold", "40\n" },
                { "charge_control_end_threshold", "80\n" }, { "scope", "System\n" } },
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "EnergyRate", "HealthPercent",
                "Energy", "EnergyFull", "EnergyFullDesign", "Health", "Technology", "CycleCount",
                "ChargeStartLimit", "ChargeEndLimit", "Present", "Scope" },
            { "PS0 voltage", "PS0 power" } },
        StateCase { "battery counting charge, its times given",
            { { "type", "Battery\n" }, { "status", "Charging\n" }, { "voltage_now", "8000000\n" },
                { "current_now", "500000\n" }, { "capacity", "50\n" },
                { "charge_now", "2500000\n" }, { "charge_full", "5000000\n" },
                { "charge_full_design", "5200000\n" }, { "time_to_empty_now", "0\n" },
                { "time_to_full_now", "3600\n" } },
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "HealthPercent", "Charge",
                "ChargeFull", "ChargeFullDesign", "Scope" },
            { "PS0 voltage", "PS0 current" } },
        StateCase { "no time to full without the full amount",
            { { "status", "Discharging\n" }, { "energy_now", "1\n" }, { "power_now", "1\n" } },
            { "Status", "TimeToEmpty", "EnergyRate", "Energy", "Scope" }, { "PS0 power" } },
        StateCase { "no time worked out without a status",
            { { "energy_now", "1\n" }, { "energy_full", "2\n" }, { "power_now", "1\n" } },
            { "Capacity", "EnergyRate", "Energy", "EnergyFull", "Scope" }, { "PS0 power" } },
        StateCase { "ACPI battery in energy units, its power in current_now",
            { { "type", "Battery\n" }, { "status", "Discharging\n" },
                { "voltage_now", "12200000\n" }, { "current_now", "25830000\n" },
                { "energy_full_design", "71280000\n" }, { "energy_full", "52034000\n" },
                { "energy_now", "50733000\n" } },
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "EnergyRate", "HealthPercent",
                "Energy", "EnergyFull", "EnergyFullDesign", "Scope" },
            { "PS0 voltage", "PS0 power" } },
        StateCase { "a mouse: a level for want of a capacity",
            { { "type", "Battery\n" }, { "scope", "Device\n" }, { "capacity_level", "Low\n" },
                { "status", "Discharging\n" }, { "online", "1\n" } },
            { "Status", "CapacityLevel", "Online", "Scope" }, {} },
        StateCase { "no level beside a capacity",
            { { "capacity", "90\n" }, { "capacity_level", "High\n" } }, { "Capacity", "Scope" },
            {} },
        StateCase { "mains adapter", { { "type", "Mains\n" }, { "online", "1\n" } },
            { "Online", "Scope" }, {} },
        StateCase { "USB PD source",
            { { "type", "USB\n" }, { "online", "1\n" }, { "usb_type", "C [PD] PD_PPS\n" },
                { "voltage_now", "20000000\n" }, { "current_now", "3250000\n" },
                { "scope", "System\n" } },
            { "Online", "UsbType", "Scope" }, { "PS0 voltage", "PS0 current" } },
        StateCase { "a battery without voltage_now is no voltage sensor",
            { { "type", "Battery\n" }, { "capacity", "12\n" }, { "temp", "301\n" } },
            { "Capacity", "Scope" }, { "PS0 temperature" } },
        StateCase { "a supply that says nothing but its scope", { { "type", "Wireless\n" } },
            { "Scope" }, {} }),
    [](const auto& test) { return caseName(test.param.Case); });

// The sound battery that each SupplyValue case spoils in one place. It has no power_now or
// current_now and no design amounts, so EnergyRate, HealthPercent and TimeToFull are not among its
// readings. An attribute added here that brings a new reading needs its row in goodReadings() at
// the matching position.
TAttributes fullBattery()
{
    return { { "type", "Battery\n" }, { "voltage_now", "12383000\n" }, { "capacity", "74\n" },
        { "energy_now", "38140000\n" }, { "energy_full", "51220000\n" },
        { "charge_now", "3000000\n" }, { "charge_full", "4000000\n" },
        { "status", "Discharging\n" }, { "health", "Good\n" }, { "technology", "Li-ion\n" },
        { "cycle_count", "112\n" }, { "time_to_empty_now", "5400\n" },
        { "charge_control_end_threshold", "80\n" }, { "present", "1\n" }, { "online", "0\n" },
        { "usb_type", "C [PD] PD_PPS\n" }, { "scope", "System\n" } };
}

// The readings of a healthy fullBattery(), by name.
struct GoodReading {
    std::string Name;
    // The attribute behind the reading; the test compares it with the case's attribute to tell the
    // spoiled reading from its neighbours.
    std::string Attribute;
    // In the unit of the reading, not of the kernel: energy_now 38140000 µWh is 38.14 Wh.
    double Value;
    // Also marks the kind of reading: empty means a number, so a text reading must have its word
    // here.
    std::string Text = {};
};
// The rows stand in the order in which the sensor lists its readings, since the test pairs the two
// by index. The table is built on the first call and shared by the later ones.
const std::vector<GoodReading>& goodReadings()
{
    static const std::vector<GoodReading> readings { { "Status", "status", 0, "Discharging" },
        { "Capacity", "capacity", 74 }, { "TimeToEmpty", "time_to_empty_now", 5400 },
        { "Energy", "energy_now", 38.14 }, { "EnergyFull", "energy_full", 51.22 },
        { "Charge", "charge_now", 3 }, { "ChargeFull", "charge_full", 4 },
        { "Health", "health", 0, "Good" }, { "Technology", "technology", 0, "Li-ion" },
        { "CycleCount", "cycle_count", 112 },
        { "ChargeEndLimit", "charge_control_end_threshold", 80 }, { "Present", "present", 1 },
        { "Online", "online", 0 }, { "UsbType", "usb_type", 0, "PD" },
        { "Scope", "scope", 0, "System" } };
    return readings;
}

// One attribute of fullBattery() changed, and what its reading must then give. Value and TextValue
// count when Status is Ok, Reason when it is not.
struct ValueCase {
    const char* Case;
    // Has to be an attribute named in goodReadings(); with one that is not, such as voltage_now,
    // no reading would match and the test would fail at its check of found.
    std::string Attribute;
    std::string Text; // what the attribute holds instead
    // This default serves rows that stop before the fault. A row that writes {} here gets the
    // default of TSysfsFault itself instead, so that one has to mean Errno with 0 as well for the
    // row to run without a fault.
    Linux::Testing::TSysfsFault Fault = { K::Errno, 0 }; // with Errno 0: none
    TReadStatus Status = TReadStatus::Ok;
    double Value = 0;
    std::string TextValue = {};
    std::string Reason = {}; // a part of the reason
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.Case;
}

class SupplyValue : public ::testing::TestWithParam<ValueCase> { };

// Spoils one attribute, then reads everything the battery offers. The reading behind that
// attribute must match the case, and the others, with the voltage sensor, must still give their
// good values. With "capacity 250", for instance, Capacity turns Invalid while Energy stays 38.14.
TEST_P(SupplyValue, ReadsAsTheKernelMeansItAndSparesItsNeighbours)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const ValueCase& c = GetParam();
    Testbed bed;
    TAttributes attributes = fullBattery();
    // Replaces the text in place and adds nothing, so the set of attributes, and with it the list
    // of readings, stays that of fullBattery().
    for (auto& [name, value] : attributes) {
        if (name == c.Attribute)
            value = c.Text;
    }
    // Add() gives the path of the device, and the fault is tied to one attribute below it. It is
    // set before the source is opened, so it is already there when the sensors are looked for, not
    // just when they are read.
    const std::string path = bed.Add("power_supply", "BAT0", attributes);
    if (c.Fault.Kind != K::Errno || c.Fault.Errno != 0)
        Linux::Testing::InjectSysfsFault(path + "/" + c.Attribute, c.Fault);
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    // The battery's own sensor and the one for voltage_now.
    ASSERT_EQ(sensors.size(), 2U);
    const TCustomSensor& sensor = *sensors[0];
    const auto extras = sensor.ExtraReadings();
    // A spoiled attribute must not drop its reading from the list: it stays and reports a failure.
    // The equal size also keeps the index into goodReadings() in range.
    ASSERT_EQ(extras.size(), goodReadings().size());

    bool found = false;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        SCOPED_TRACE(extras[i].Name);
        const GoodReading& good = goodReadings()[i];
        ASSERT_EQ(extras[i].Name, good.Name);
        const TReading r = sensor.ReadExtra(i);
        // Taken from the good row and not from the result, so a failed read is still held to the
        // kind of reading it should be.
        const bool text = !good.Text.empty();
        EXPECT_EQ(r.IsText, text) << "a text reading stays one when it fails";
        // Says that a text reading has no unit. For a number both sides are false, so a number
        // without a unit passes too.
        EXPECT_EQ(extras[i].Unit == TUnit::None && text, text);
        if (good.Attribute != c.Attribute) {
            // Fatal, since the value of a failed reading says nothing and comparing it would just
            // hide the reason printed here.
            ASSERT_EQ(r.Status, TReadStatus::Ok) << "a neighbour was hurt: " << r.Reason;
            if (text) {
                EXPECT_EQ(r.Text, good.Text);
            } else {
                EXPECT_NEAR(r.Value, good.Value, 1e-12);
            }
            continue;
        }
        found = true;
        EXPECT_EQ(r.Status, c.Status) << r.Reason;
        if (c.Status == TReadStatus::Ok) {
            if (text) {
                EXPECT_EQ(r.Text, c.TextValue);
            } else {
                EXPECT_NEAR(r.Value, c.Value, 1e-12);
            }
        } else {
            EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << r.Reason;
            EXPECT_FALSE(r.Reason.empty());
            // The reason must pass through MakeValidUtf8 unchanged. Reasons quote the attribute's
            // text, so in the NonUtf8 cases broken bytes could otherwise reach whoever shows them.
            EXPECT_EQ(MakeValidUtf8(r.Reason), r.Reason);
        }
    }
    // Guards against a case that names an attribute without a reading; the loop would then compare
    // neighbours alone and pass without testing the case.
    EXPECT_TRUE(found);
    // The voltage sensor reads its own attribute, so no fault elsewhere may touch it: 12383000 µV
    // is 12.383 V.
    const TReading voltage
        = sensors[1]->Read(static_cast<std::uint8_t>(TCustomElectricalSensor::TProperty::Voltage));
    ASSERT_EQ(voltage.Status, TReadStatus::Ok);
    EXPECT_NEAR(voltage.Value, 12.383, 1e-12);
}

using S = TReadStatus;
// The status tells the kinds of failure apart. Text that is no number is Unavailable; a number out
// of range, or a word outside the known set, is Invalid. ENOENT and ENODEV give DeviceGone, EACCES
// gives PermissionDenied and EIO gives Unavailable. In the fault rows that hold sound text, such
// as "74", the failure comes from the fault alone. The status of 500 letters checks that a long
// text is cut, with "..." before the closing quote.
INSTANTIATE_TEST_SUITE_P(Attributes, SupplyValue,
    ::testing::Values(ValueCase { "capacity", "capacity", "100\n", {}, S::Ok, 100 },
        ValueCase { "empty battery", "capacity", "0\n", {}, S::Ok, 0 },
        ValueCase { "capacity 250", "capacity", "250\n", {}, S::Invalid, 0, {}, "0..100" },
        ValueCase { "capacity -1", "capacity", "-1\n", {}, S::Invalid, 0, {}, "-1" },
        ValueCase { "capacity garbage", "capacity", "full\n", {}, S::Unavailable, 0, {},
            "\"full\" is no number" },
        ValueCase { "capacity empty", "capacity", "\n", {}, S::Unavailable, 0, {}, "no number" },
        ValueCase { "capacity overlong", "capacity", "74\n", { K::Huge, 0 }, S::Unavailable, 0, {},
            "capacity: larger than 64 KiB" },
        ValueCase { "capacity gone", "capacity", "74\n", { K::Errno, ENOENT }, S::DeviceGone, 0, {},
            "capacity" },
        ValueCase { "capacity denied", "capacity", "74\n", { K::Errno, EACCES },
            S::PermissionDenied, 0, {}, "capacity" },
        ValueCase { "energy in Wh", "energy_now", "1500000\n", {}, S::Ok, 1.5 },
        ValueCase { "negative energy", "energy_now", "-5\n", {}, S::Invalid, 0, {}, "negative" },
        ValueCase { "energy EIO", "energy_now", "1\n", { K::Errno, EIO }, S::Unavailable, 0, {},
            "energy_now: Input/output error" },
        ValueCase { "full charge in Ah", "charge_full", "4400000\n", {}, S::Ok, 4.4 },
        ValueCase { "full charge not UTF-8", "charge_full", "4400000\n", { K::NonUtf8, 0 },
            S::Unavailable, 0, {}, "is no number" },
        ValueCase { "charging", "status", "Charging\n", {}, S::Ok, 0, "Charging" },
        ValueCase { "not charging", "status", "Not charging\n", {}, S::Ok, 0, "Not charging" },
        ValueCase { "a status the kernel has not", "status", "Exploding\n", {}, S::Invalid, 0, {},
            "\"Exploding\" is no battery status" },
        ValueCase { "a status not UTF-8", "status", "Full\n", { K::NonUtf8, 0 }, S::Invalid, 0, {},
            "is no battery status" },
        ValueCase { "a status overlong", "status", std::string(500, 'x') + "\n", {}, S::Invalid, 0,
            {}, "...\"" },
        ValueCase { "status denied", "status", "Full\n", { K::Errno, EACCES }, S::PermissionDenied,
            0, {}, "status" },
        ValueCase { "overheating", "health", "Overheat\n", {}, S::Ok, 0, "Overheat" },
        ValueCase {
            "health in two words", "health", "Over voltage\n", {}, S::Ok, 0, "Over voltage" },
        ValueCase { "a health the kernel has not", "health", "Fine\n", {}, S::Invalid, 0, {},
            "\"Fine\" is no supply health" },
        ValueCase { "health gone", "health", "Good\n", { K::Errno, ENODEV }, S::DeviceGone, 0, {},
            "health" },
        ValueCase { "nickel", "technology", "NiMH\n", {}, S::Ok, 0, "NiMH" },
        ValueCase { "a technology the kernel has not", "technology", "Li-ion2\n", {}, S::Invalid, 0,
            {}, "\"Li-ion2\" is no battery technology" },
        ValueCase { "cycles", "cycle_count", "0\n", {}, S::Ok, 0 },
        ValueCase { "cycles garbage", "cycle_count", "many\n", {}, S::Unavailable, 0, {},
            "\"many\" is no number" },
        ValueCase {
            "cycles negative", "cycle_count", "-1\n", {}, S::Invalid, 0, {}, "never negative" },
        ValueCase {
            "cycles in halves", "cycle_count", "1.5\n", {}, S::Invalid, 0, {}, "whole number" },
        ValueCase { "cycles empty", "cycle_count", "\n", {}, S::Unavailable, 0, {}, "no number" },
        ValueCase { "cycles huge", "cycle_count", "1\n", { K::Huge, 0 }, S::Unavailable, 0, {},
            "larger than 64 KiB" },
        ValueCase { "time to empty given", "time_to_empty_now", "60\n", {}, S::Ok, 60 },
        ValueCase { "time to empty negative", "time_to_empty_now", "-60\n", {}, S::Invalid, 0, {},
            "never negative" },
        ValueCase { "end threshold over 100", "charge_control_end_threshold", "101\n", {},
            S::Invalid, 0, {}, "0..100" },
        ValueCase { "absent", "present", "0\n", {}, S::Ok, 0 },
        ValueCase { "online programmable", "online", "2\n", {}, S::Ok, 2 },
        ValueCase {
            "online gone", "online", "1\n", { K::Errno, ENOENT }, S::DeviceGone, 0, {}, "online" },
        ValueCase { "usb type the only one", "usb_type", "SDP\n", {}, S::Ok, 0, "SDP" },
        ValueCase { "usb type first", "usb_type", "[C] PD PD_PPS\n", {}, S::Ok, 0, "C" },
        ValueCase { "usb type without the active one", "usb_type", "C PD PD_PPS\n", {}, S::Invalid,
            0, {}, "names no active USB type" },
        ValueCase { "usb type empty brackets", "usb_type", "C [] PD\n", {}, S::Invalid, 0, {},
            "names no active USB type" },
        ValueCase { "a device's scope", "scope", "Device\n", {}, S::Ok, 0, "Device" },
        ValueCase { "a scope the kernel has not", "scope", "Global\n", {}, S::Invalid, 0, {},
            "\"Global\" is no supply scope" }),
    [](const auto& test) { return caseName(test.param.Case); });

// A time left that the supply does not give, worked out from what it does.
struct EstimateCase {
    const char* Case;
    TAttributes Attributes;
    // Given by name, because the index of a reading shifts with the attributes the supply has.
    std::string Extra;
    TReadStatus Status;
    double Seconds = 0; // the value, in the reading's unit
    std::string Reason = {};
    // Tells how the value was come by. A reading taken straight from its own attribute has an
    // empty source; current_now read as power says so.
    std::string Source = "computed"; // where Ok
};

void PrintTo(const EstimateCase& c, std::ostream* os)
{
    *os << c.Case;
}

class TimeLeft : public ::testing::TestWithParam<EstimateCase> { };

// Finds the reading by its name, then checks its status, its value and where the value came from.
// Percentages and the energy rate go through the same test, as they too are derived from several
// attributes or from a choice between them.
TEST_P(TimeLeft, IsWorkedOutFromTheAmountAndItsFlow)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const EstimateCase& c = GetParam();
    Testbed bed;
    bed.Add("power_supply", "BAT0", c.Attributes);
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_FALSE(sensors.empty());
    const std::vector<std::string> names = extraNames(*sensors[0]);
    const auto at = std::find(names.begin(), names.end(), c.Extra);
    ASSERT_NE(at, names.end()) << c.Extra << " is not listed";
    // The distance from the start of the names is the index ReadExtra() wants, since extraNames()
    // keeps the order of the list.
    const TReading r = sensors[0]->ReadExtra(static_cast<std::size_t>(at - names.begin()));
    EXPECT_FALSE(r.IsText);
    ASSERT_EQ(r.Status, c.Status) << r.Reason;
    if (r.Ok()) {
        // The tolerance is far below a second, so a time that has to come out in whole seconds is
        // checked as such.
        EXPECT_NEAR(r.Value, c.Seconds, 1e-9);
        EXPECT_EQ(r.Source, c.Source);
    } else {
        EXPECT_THAT(r.Reason, ::testing::HasSubstr(c.Reason));
    }
}

// Holds 38 Wh of 50 Wh, with status and power given without their newline. It has no capacity, so
// the percentage must be worked out: 38 / 50 is 76. It has no time attributes either, so the times
// must be too.
TAttributes energyBattery(const char* status, const char* power)
{
    return { { "status", std::string(status) + "\n" }, { "energy_now", "38000000\n" },
        { "energy_full", "50000000\n" }, { "power_now", std::string(power) + "\n" } };
}

// To empty is the amount left over the rate: 38 Wh / 9.5 W is 4 h. To full is the missing amount
// over the rate: 12 Wh / 24 W is 0.5 h, and 12 Wh / 26.1 W is 1655.17 s, given as 1655. The sign
// of the rate does not matter. A wrong direction, a rate of 0 or a design of 0 gives NoData, not a
// division. Beside energy amounts current_now is in µW; beside charge amounts it is a current, so
// 3 Ah / 1.5 A is 2 h.
INSTANTIATE_TEST_SUITE_P(Batteries, TimeLeft,
    ::testing::Values(EstimateCase { "to empty at 9.5 W", energyBattery("Discharging", "9500000"),
                          "TimeToEmpty", S::Ok, 4.0 * 3600 },
        EstimateCase { "a rate signed by its direction", energyBattery("Discharging", "-9500000"),
            "TimeToEmpty", S::Ok, 4.0 * 3600 },
        EstimateCase { "to full at 24 W", energyBattery("Charging", "24000000"), "TimeToFull",
            S::Ok, 0.5 * 3600 },
        EstimateCase { "no time to empty while charging", energyBattery("Charging", "24000000"),
            "TimeToEmpty", S::NoData, 0, "the battery is Charging, not Discharging" },
        EstimateCase { "no time to full when full", energyBattery("Full", "0"), "TimeToFull",
            S::NoData, 0, "not Charging" },
        EstimateCase { "nothing flows", energyBattery("Discharging", "0"), "TimeToEmpty", S::NoData,
            0, "power_now is 0" },
        EstimateCase { "a rate that is no number", energyBattery("Discharging", "fast"),
            "TimeToEmpty", S::Unavailable, 0, "\"fast\" is no number" },
        EstimateCase { "an unknown status word", energyBattery("Exploding", "1"), "TimeToEmpty",
            S::Invalid, 0, "\"Exploding\" is no battery status" },
        EstimateCase {
            "to the second", energyBattery("Charging", "26100000"), "TimeToFull", S::Ok, 1655 },
        EstimateCase { "percentage from energy", energyBattery("Discharging", "9500000"),
            "Capacity", S::Ok, 76, {}, "computed" },
        EstimateCase { "health from charge",
            { { "charge_full", "3960000\n" }, { "charge_full_design", "4400000\n" },
                { "charge_now", "1\n" } },
            "HealthPercent", S::Ok, 90, {}, "computed" },
        EstimateCase { "health of a design of 0",
            { { "energy_full", "1\n" }, { "energy_full_design", "0\n" }, { "energy_now", "1\n" } },
            "HealthPercent", S::NoData, 0, "energy_full_design is 0" },
        EstimateCase { "energy rate from power_now", energyBattery("Charging", "-24000000"),
            "EnergyRate", S::Ok, 24, {}, "" },
        EstimateCase { "energy rate from the µW current_now",
            { { "energy_now", "38000000\n" }, { "current_now", "9500000\n" },
                { "status", "Discharging\n" } },
            "EnergyRate", S::Ok, 9.5, {}, "current_now in µW" },
        EstimateCase { "to empty at the µW current_now",
            { { "energy_now", "38000000\n" }, { "current_now", "9500000\n" },
                { "status", "Discharging\n" } },
            "TimeToEmpty", S::Ok, 4.0 * 3600 },
        EstimateCase { "from charge and current",
            { { "status", "Discharging\n" }, { "charge_now", "3000000\n" },
                { "current_now", "1500000\n" } },
            "TimeToEmpty", S::Ok, 2.0 * 3600 }),
    [](const auto& test) { return caseName(test.param.Case); });

// Firmware pads its texts ("  859"); the identity holds them as people write them, on the
// supply's own sensor and on the sensors beside it.
TEST(SupplyIdentity, LosesTheDevicesPadding)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // voltage_now is there to bring a second sensor, so that the identity is checked on both.
    bed.Add("power_supply", "BAT0",
        { { "voltage_now", "1\n" }, { "manufacturer", " SMP \n" }, { "model_name", "5B10W13930\n" },
            { "serial_number", "  859\n" } });
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), 2U);
    for (const auto& sensor : sensors) {
        const TSensorIdentity& id = sensor->Identity();
        EXPECT_EQ(id.Manufacturer, "SMP");
        EXPECT_EQ(id.Model, "5B10W13930");
        EXPECT_EQ(id.SerialNo, "859");
    }
    // Both sensors come from one device, so the part after "#" is what keeps their ids apart.
    EXPECT_THAT(sensors[0]->UniqueId(), ::testing::EndsWith("/BAT0#supply"));
    EXPECT_THAT(sensors[1]->UniqueId(), ::testing::EndsWith("/BAT0#voltage"));
}

// A supply that names no scope (a laptop's ACPI battery never does) powers the machine.
TEST(SupplyScope, IsSystemWhereTheSupplyNamesNone)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    bed.Add("power_supply", "BAT0", { { "type", "Battery\n" }, { "capacity", "50\n" } });
    // Neither supply has a voltage_now or another measured quantity, so each gives its own sensor
    // alone, two in all.
    bed.Add("power_supply", "hidpp_battery_0",
        { { "type", "Battery\n" }, { "capacity", "50\n" }, { "scope", "Device\n" } });
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), 2U);
    // Fixes Scope at index 1, which the reads below rely on for both supplies.
    ASSERT_EQ(extraNames(*sensors[0]), (std::vector<std::string> { "Capacity", "Scope" }));
    const TReading assumed = sensors[0]->ReadExtra(1);
    ASSERT_TRUE(assumed.Ok()) << assumed.Reason;
    EXPECT_EQ(assumed.Text, "System");
    // The source is what sets an assumed "System" apart from one the supply states; a stated
    // scope, as on the second supply, leaves it empty.
    EXPECT_EQ(assumed.Source, "assumed");
    EXPECT_EQ(assumed.Note, TReading::TNote::Reading) << "an assumed scope is detail";
    const TReading named = sensors[1]->ReadExtra(1);
    ASSERT_TRUE(named.Ok()) << named.Reason;
    EXPECT_EQ(named.Text, "Device");
    EXPECT_TRUE(named.Source.empty());
}

// Text has no newline, as the test adds it. It also goes into the test's name unchanged, so it may
// hold just letters, digits and underscores.
struct LevelCase {
    const char* Text;
    TReadStatus Status;
};

class BatteryLevel : public ::testing::TestWithParam<LevelCase> { };

// Writes a level, reads it back and expects either the same word or Invalid with a reason that
// says so.
TEST_P(BatteryLevel, IsAWordOfTheKernelOrInvalid)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // There is no capacity here on purpose: beside one, the level would not be listed. The colons
    // in the name are those of a Bluetooth address, which the path of the device has to carry.
    bed.Add("power_supply", "hid-00:11:22:33:44:55-battery",
        { { "type", "Battery\n" }, { "capacity_level", std::string(GetParam().Text) + "\n" } });
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    ASSERT_EQ(sensors[0]->ExtraReadings().size(), 2U); // and the scope
    // The level is listed ahead of the scope, so it has index 0.
    const TReading r = sensors[0]->ReadExtra(0);
    EXPECT_EQ(r.Status, GetParam().Status) << r.Reason;
    // Checked before the status is looked at, because a refused word must still be reported as a
    // text reading.
    EXPECT_TRUE(r.IsText);
    if (r.Ok()) {
        EXPECT_EQ(r.Text, GetParam().Text);
    } else {
        EXPECT_NE(r.Reason.find("is no capacity level"), std::string::npos) << r.Reason;
    }
}

// The match is exact in case: "Normal" is a level and "normal" is not. A number is refused as
// well, since the attribute holds words.
INSTANTIATE_TEST_SUITE_P(Levels, BatteryLevel,
    ::testing::Values(LevelCase { "Critical", S::Ok }, LevelCase { "Normal", S::Ok },
        LevelCase { "Full", S::Ok }, LevelCase { "Unknown", S::Ok },
        LevelCase { "normal", S::Invalid }, LevelCase { "42", S::Invalid }),
    [](const auto& test) {
        // Does without caseName(), which would turn "Critical" into "_ritical". The suffix shows
        // the expected outcome and sets "normal_invalid" further apart from "Normal".
        return std::string(test.param.Text) + (test.param.Status == S::Ok ? "" : "_invalid");
    });

} // namespace
