// A battery's state (capacity, energy or charge, status) as extra readings of its Voltage
// sensor: which supplies give which, and what each attribute's text reads as.
#include "testbed.h"

#include "platform/sensors/linux/sysfs.h"

#include <cerrno>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;
using K = Linux::Testing::TSysfsFaultKind;

namespace {

template <class E> std::uint8_t o(E e)
{
    return static_cast<std::uint8_t>(e);
}

using El = TCustomElectricalSensor::TProperty;

struct ListedSensor {
    std::string Name;
    std::vector<std::uint8_t> Properties;
    std::vector<std::string> Extras;
};

struct StateCase {
    const char* Case;
    TAttributes Attributes;
    std::vector<ListedSensor> Sensors;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.Case;
}

class BatteryState : public ::testing::TestWithParam<StateCase> { };

TEST_P(BatteryState, GoesWithTheVoltageSensor)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const StateCase& c = GetParam();
    Testbed bed;
    TAttributes attributes = c.Attributes;
    attributes.emplace_back("type", "Battery\n");
    bed.Add("power_supply", "BAT0", attributes);
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), c.Sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        EXPECT_EQ(sensors[i]->Identity().Name, c.Sensors[i].Name);
        std::vector<std::uint8_t> properties;
        for (const TSensorProperty& p : sensors[i]->AvailableProperties())
            properties.push_back(p.Ordinal);
        EXPECT_EQ(properties, c.Sensors[i].Properties);
        std::vector<std::string> extras;
        for (const TExtraReading& e : sensors[i]->ExtraReadings())
            extras.push_back(e.Name);
        EXPECT_EQ(extras, c.Sensors[i].Extras);
    }
}

INSTANTIATE_TEST_SUITE_P(Supplies, BatteryState,
    ::testing::Values(StateCase { "energy-counting",
                          { { "voltage_now", "12383000\n" }, { "current_now", "1000\n" },
                              { "capacity", "74\n" }, { "energy_now", "38140000\n" },
                              { "energy_full", "51220000\n" }, { "status", "Discharging\n" } },
                          { { "BAT0 voltage", { o(El::Voltage) },
                                { "Capacity", "Energy", "EnergyFull", "Status" } },
                              { "BAT0 current", { o(El::Current) }, {} } } },
        StateCase { "charge-counting",
            { { "voltage_now", "8000000\n" }, { "capacity", "50\n" }, { "charge_now", "2500000\n" },
                { "charge_full", "5000000\n" }, { "status", "Charging\n" } },
            { { "BAT0 voltage", { o(El::Voltage) },
                { "Capacity", "Charge", "ChargeFull", "Status" } } } },
        StateCase { "state without voltage_now",
            { { "power_now", "1000\n" }, { "capacity", "12\n" }, { "status", "Full\n" } },
            { { "BAT0 voltage", {}, { "Capacity", "Status" } },
                { "BAT0 power", { o(El::Power) }, {} } } },
        StateCase { "only a capacity", { { "capacity", "90\n" } },
            { { "BAT0 voltage", {}, { "Capacity" } } } },
        StateCase { "a level for want of a capacity",
            { { "capacity_level", "Normal\n" }, { "status", "Discharging\n" } },
            { { "BAT0 voltage", {}, { "CapacityLevel", "Status" } } } },
        StateCase { "no level beside a capacity",
            { { "voltage_now", "1\n" }, { "capacity", "90\n" }, { "capacity_level", "High\n" } },
            { { "BAT0 voltage", { o(El::Voltage) }, { "Capacity" } } } },
        StateCase { "no state", { { "voltage_now", "1\n" }, { "present", "1\n" } },
            { { "BAT0 voltage", { o(El::Voltage) }, {} } } },
        StateCase { "neither quantity nor state", { { "present", "1\n" } }, {} }));

TAttributes fullBattery()
{
    return { { "type", "Battery\n" }, { "voltage_now", "12383000\n" }, { "capacity", "74\n" },
        { "energy_now", "38140000\n" }, { "energy_full", "51220000\n" },
        { "charge_now", "3000000\n" }, { "charge_full", "4000000\n" },
        { "status", "Discharging\n" } };
}

// The readings of a healthy fullBattery(), by name.
struct GoodReading {
    std::string Name;
    std::string Attribute;
    double Value;
    std::string Text = {};
};
const std::vector<GoodReading>& goodReadings()
{
    static const std::vector<GoodReading> readings { { "Capacity", "capacity", 74 },
        { "Energy", "energy_now", 38.14 }, { "EnergyFull", "energy_full", 51.22 },
        { "Charge", "charge_now", 3 }, { "ChargeFull", "charge_full", 4 },
        { "Status", "status", 0, "Discharging" } };
    return readings;
}

struct ValueCase {
    const char* Case;
    std::string Attribute;
    std::string Text; // what the attribute holds instead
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

class BatteryValue : public ::testing::TestWithParam<ValueCase> { };

TEST_P(BatteryValue, ReadsAsTheKernelMeansItAndSparesItsNeighbours)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const ValueCase& c = GetParam();
    Testbed bed;
    TAttributes attributes = fullBattery();
    for (auto& [name, value] : attributes) {
        if (name == c.Attribute)
            value = c.Text;
    }
    const std::string path = bed.Add("power_supply", "BAT0", attributes);
    if (c.Fault.Kind != K::Errno || c.Fault.Errno != 0)
        Linux::Testing::InjectSysfsFault(path + "/" + c.Attribute, c.Fault);
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& sensor = *sensors[0];
    const auto extras = sensor.ExtraReadings();
    ASSERT_EQ(extras.size(), goodReadings().size());

    bool found = false;
    for (std::size_t i = 0; i < extras.size(); ++i) {
        SCOPED_TRACE(extras[i].Name);
        const GoodReading& good = goodReadings()[i];
        ASSERT_EQ(extras[i].Name, good.Name);
        const TReading r = sensor.ReadExtra(i);
        const bool text = extras[i].Unit == TUnit::None;
        EXPECT_EQ(r.IsText, text) << "a text reading stays one when it fails";
        if (good.Attribute != c.Attribute) {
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
            EXPECT_EQ(MakeValidUtf8(r.Reason), r.Reason);
        }
    }
    EXPECT_TRUE(found);
    const TReading voltage = sensor.Read(o(El::Voltage));
    ASSERT_EQ(voltage.Status, TReadStatus::Ok);
    EXPECT_NEAR(voltage.Value, 12.383, 1e-12);
}

using S = TReadStatus;
INSTANTIATE_TEST_SUITE_P(Attributes, BatteryValue,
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
        ValueCase { "full", "status", "Full\n", {}, S::Ok, 0, "Full" },
        ValueCase { "not charging", "status", "Not charging\n", {}, S::Ok, 0, "Not charging" },
        ValueCase { "unknown", "status", "Unknown\n", {}, S::Ok, 0, "Unknown" },
        ValueCase { "a word the kernel has not", "status", "Exploding\n", {}, S::Invalid, 0, {},
            "\"Exploding\" is no battery status" },
        ValueCase { "a status not UTF-8", "status", "Full\n", { K::NonUtf8, 0 }, S::Invalid, 0, {},
            "is no battery status" },
        ValueCase { "a status overlong", "status", std::string(500, 'x') + "\n", {}, S::Invalid, 0,
            {}, "...\"" },
        ValueCase { "status denied", "status", "Full\n", { K::Errno, EACCES }, S::PermissionDenied,
            0, {}, "status" }),
    [](const auto& test) {
        std::string name = test.param.Case;
        for (char& ch : name)
            ch = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ? ch : '_';
        return name;
    });

struct LevelCase {
    const char* Text;
    TReadStatus Status;
};

class BatteryLevel : public ::testing::TestWithParam<LevelCase> { };

TEST_P(BatteryLevel, IsAWordOfTheKernelOrInvalid)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    bed.Add("power_supply", "hid-00:11:22:33:44:55-battery",
        { { "type", "Battery\n" }, { "scope", "Device\n" },
            { "capacity_level", std::string(GetParam().Text) + "\n" } });
    const TSensorArray sensors = OpenSource(PowerSupplySourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    ASSERT_EQ(sensors[0]->ExtraReadings().size(), 1U);
    const TReading r = sensors[0]->ReadExtra(0);
    EXPECT_EQ(r.Status, GetParam().Status) << r.Reason;
    EXPECT_TRUE(r.IsText);
    if (r.Ok()) {
        EXPECT_EQ(r.Text, GetParam().Text);
    } else {
        EXPECT_NE(r.Reason.find("is no capacity level"), std::string::npos) << r.Reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BatteryLevel,
    ::testing::Values(LevelCase { "Critical", S::Ok }, LevelCase { "Normal", S::Ok },
        LevelCase { "Full", S::Ok }, LevelCase { "Unknown", S::Ok },
        LevelCase { "normal", S::Invalid }, LevelCase { "42", S::Invalid }),
    [](const auto& test) {
        return std::string(test.param.Text) + (test.param.Status == S::Ok ? "" : "_invalid");
    });

} // namespace
