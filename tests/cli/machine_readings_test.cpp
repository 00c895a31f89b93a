// The real command-line tool on the fake machines of tests/devices: what `show --all --json`
// reads for batteries, magnetometers and activity sensors equals what the machine's files say,
// converted to the reading's unit, and `show --all` gives every sensor a reading line.
#include "machine_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using sensorscope::testing::ShellQuoted;

// The standard output of `command` on `machine`, run under umockdev-run.
std::string onMachine(const std::string& machine, const std::string& command)
{
    // The machine's path is quoted here, but `command` is passed on as it is, so the caller must
    // quote its own words with ShellQuoted.
    const std::string line = "umockdev-run -d "
        + ShellQuoted(std::string(SENSORSCOPE_DEVICES) + "/" + machine + ".umockdev") + " -- "
        + command;
    // popen hands the line to the shell and captures standard output only; error messages of the
    // tool go to the test's own standard error.
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and returns empty output.
        ADD_FAILURE() << "cannot run " << line;
        return {};
    }
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    // Reads until the output ends before closing the pipe. Closing it early could make a command
    // that is still writing fail.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // pclose waits for the command and returns its status, so a failing tool fails the test. The
    // check is not fatal, and the caller still gets the output.
    EXPECT_EQ(::pclose(pipe), 0) << line;
    return out;
}

// The tool's JSON for a machine, parsed. It runs once per machine and test process, since many
// cases ask about the same machine. The reference stays valid while other machines are added,
// because a std::map does not move its elements; the pointers that tests take into the result rely
// on that.
const json& shown(const std::string& machine)
{
    static std::map<std::string, json> cache;
    auto it = cache.find(machine);
    if (it == cache.end()) {
        const std::string out
            = onMachine(machine, ShellQuoted(SENSORSCOPE_CLI) + " show --all --json");
        // With exceptions turned off, malformed output becomes a discarded value instead of a
        // throw. That value is cached as well, and MachineReading reports it through its is_array
        // check.
        it = cache.emplace(machine, json::parse(out, nullptr, false)).first;
    }
    return it->second;
}

// What the machine's file says, without the kernel's newline.
std::string fileText(const std::string& machine, const std::string& path)
{
    // Runs cat under umockdev-run too, so the sysfs path is looked up on the fake machine and not
    // on the one running the tests.
    std::string text = onMachine(machine, "cat " + ShellQuoted(path));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The file as a number, which must be the whole text: for "12 mV" stod would return 12 having used
// 2 of 5 characters, and the check reports it. Text that does not start with a number makes stod
// throw, which fails the test.
double fileNumber(const std::string& machine, const std::string& path)
{
    const std::string text = fileText(machine, path);
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    EXPECT_EQ(used, text.size()) << path << " holds " << text;
    return value;
}

// The first sensor with this unique id, or null if there is none. The pointer leads into
// `sensors`, so it must not outlive that array; callers pass the cached result of shown.
const json* sensorOf(const json& sensors, const std::string& uniqueId)
{
    for (const json& sensor : sensors) {
        if (sensor.value("unique_id", "") == uniqueId)
            return &sensor;
    }
    return nullptr;
}

// A variable is needed only so that the call runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the object and runs its SetUp before the first test, and
// the commands started by popen inherit the variables it sets.
const auto* const environment
    = ::testing::AddGlobalTestEnvironment(new sensorscope::testing::TMachineEnvironment);

// How the expected reading is made from the machine's files, independently of the tool's own
// conversion.
enum class TConversion : std::uint8_t {
    Scaled, // the first file times Factor
    RawTimesScale, // the first file times the second, times Factor
    Text, // the first file as it is
};

// One reading of one sensor and the files it must agree with. Device and Channel joined by "#"
// make the unique id to look for, and Device is also the directory of the files.
struct ReadingCase {
    const char* Machine;
    const char* Device; // its sysfs path
    const char* Channel; // of the sensor's unique id
    const char* Reading;
    // Compared with the reading's "extra" flag in the JSON.
    bool Extra;
    const char* Unit;
    TConversion Conversion;
    // One file for Scaled and Text, two for RawTimesScale, with the raw value first and its scale
    // second.
    std::vector<const char*> Files; // below Device
    // Turns the file's unit into the reading's, for example 1e-6 from microvolts to volts. It is
    // negative where an axis points the other way.
    double Factor = 1.0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadingCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ReadingCase& c, std::ostream* os)
{
    *os << c.Machine << " " << c.Channel << " " << c.Reading;
}

// A test name of letters, digits and underscores.
std::string testName(std::string name, std::size_t index)
{
    // The names come from machines and channels, which may hold hyphens, colons or "#". The cast
    // is needed because isalnum is undefined for negative char values.
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    // The index keeps names unique when different characters have become the same underscore, or
    // when two cases share their parts.
    return name + "_" + std::to_string(index);
}

// The device is not part of the name: the Capacity cases of the handheld's battery and of its
// keyboard differ only by index, handheld_supply_Capacity_9 and handheld_supply_Capacity_14.
std::string readingName(const ::testing::TestParamInfo<ReadingCase>& test)
{
    return testName(
        std::string(test.param.Machine) + "_" + test.param.Channel + "_" + test.param.Reading,
        test.index);
}

class MachineReading : public ::testing::TestWithParam<ReadingCase> { };

// Finds the reading in the tool's JSON, checks its status, flag and unit, and then computes the
// expected value from the files again.
TEST_P(MachineReading, EqualsTheKernelFilesConverted)
{
    const ReadingCase& c = GetParam();
    const json& sensors = shown(c.Machine);
    // Stops here if the output did not parse, before the lookup treats it as a list of sensors.
    ASSERT_TRUE(sensors.is_array()) << "show --all --json gave no JSON array";
    const std::string device = c.Device;
    const json* sensor = sensorOf(sensors, device + "#" + c.Channel);
    ASSERT_NE(sensor, nullptr) << "no sensor " << device << "#" << c.Channel;
    const json* reading = nullptr;
    // The pointer leads into the cached JSON, so it is still good after the loop.
    for (const json& property : (*sensor)["properties"]) {
        if (property.value("name", "") == c.Reading)
            reading = &property;
    }
    ASSERT_NE(reading, nullptr) << "the sensor has no reading " << c.Reading;
    EXPECT_EQ((*reading)["status"], "ok") << reading->dump();
    EXPECT_EQ((*reading)["extra"], c.Extra);
    EXPECT_EQ((*reading)["unit"], c.Unit);

    // Uses at, so a case that names too few files for its conversion throws instead of reading
    // past the end.
    const auto file = [&](std::size_t i) { return device + "/" + c.Files.at(i); };
    // A text reading carries "text" and no "value" at all, so it is compared as a string and the
    // numeric part below is skipped.
    if (c.Conversion == TConversion::Text) {
        ASSERT_TRUE(reading->contains("text")) << reading->dump();
        EXPECT_FALSE(reading->contains("value"));
        EXPECT_EQ((*reading)["text"], fileText(c.Machine, file(0)));
        return;
    }
    // Checked before the conversion to double, which would throw on null or on a string.
    ASSERT_TRUE((*reading)["value"].is_number()) << reading->dump();
    // For Scaled, a voltage_now of 12000000 with factor 1e-6 gives 12 V. For RawTimesScale, a raw
    // value of 200, a scale of 0.001 and a factor of 100 give 20 µT.
    double expected = fileNumber(c.Machine, file(0)) * c.Factor;
    if (c.Conversion == TConversion::RawTimesScale)
        expected *= fileNumber(c.Machine, file(1));
    const double value = (*reading)["value"].get<double>();
    // The tolerance is relative, one part in a thousand million, so it suits both tiny and huge
    // readings. An expected 0 leaves no tolerance and must be met exactly.
    EXPECT_NEAR(value, expected, std::abs(expected) * 1e-9);
}

// These paths serve twice, as the start of a unique id and as the directory of the kernel files,
// so they must match the machine descriptions exactly.
constexpr const char* handheldMagn
    = "/sys/devices/pci0000:00/0000:00:16.1/i2c_designware.1/i2c-2/i2c-AK8975:00/iio:device0";
constexpr const char* handheldActivity = "/sys/devices/platform/sensorhub.0/iio:device1";
constexpr const char* handheldBattery = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/"
                                        "device:1f/PNP0C09:00/PNP0C0A:00/power_supply/BAT0";
constexpr const char* keyboardBattery = "/sys/devices/virtual/misc/uhid/0005:046D:B342.0001/"
                                        "power_supply/hid-e4:17:d8:9a:2b:01-battery";
constexpr const char* mouseBattery = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.2/"
                                     "0003:046D:C52B.0002/0003:046D:4051.0003/power_supply/"
                                     "hidpp_battery_0";
constexpr const char* laptopBattery = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/"
                                      "device:1c/PNP0C09:00/PNP0C0A:00/power_supply/BAT0";
constexpr const char* laptopMagn = "/sys/devices/pci0000:00/0000:00:12.0/"
                                   "{33AECD58-B679-4E54-9BD9-A04D34F0C226}/001F:8087:0AC2.0003/"
                                   "HID-SENSOR-200083.3.auto/iio:device3";
constexpr const char* laptopLight = "/sys/devices/pci0000:00/0000:00:12.0/"
                                    "{33AECD58-B679-4E54-9BD9-A04D34F0C226}/001F:8087:0AC2.0003/"
                                    "HID-SENSOR-200041.2.auto/iio:device2";
constexpr const char* laptopHinge = "/sys/devices/pci0000:00/0000:00:12.0/"
                                    "{33AECD58-B679-4E54-9BD9-A04D34F0C226}/001F:8087:0AC2.0003/"
                                    "HID-SENSOR-LISS-0226.7.auto/iio:device7";

using V = TConversion;
// The kernel's magnetometer scale yields gauss, and one gauss is 100 µT.
constexpr double microteslaPerGauss = 100;

// With the mount matrix, file values of 10, 20 and 30 for x, y and z read as 20, 10 and -30, hence
// the crossed file names and the negative factor. The battery's files count millionths and need
// 1e-6; percentages and steps are taken as they are. The keyboard and the mouse show batteries
// that offer a percentage or only a level in words.
INSTANTIATE_TEST_SUITE_P(Handheld, MachineReading,
    ::testing::Values(
        // Its in_mount_matrix "0, 1, 0; 1, 0, 0; 0, 0, -1" swaps x and y and turns z over.
        ReadingCase { "handheld", handheldMagn, "magn", "HeadingX", false, "µT", V::RawTimesScale,
            { "in_magn_y_raw", "in_magn_y_scale" }, microteslaPerGauss },
        ReadingCase { "handheld", handheldMagn, "magn", "HeadingY", false, "µT", V::RawTimesScale,
            { "in_magn_x_raw", "in_magn_x_scale" }, microteslaPerGauss },
        ReadingCase { "handheld", handheldMagn, "magn", "HeadingZ", false, "µT", V::RawTimesScale,
            { "in_magn_z_raw", "in_magn_z_scale" }, -microteslaPerGauss },
        ReadingCase { "handheld", handheldActivity, "steps", "Steps", true, "", V::Scaled,
            { "in_steps_input" } },
        ReadingCase { "handheld", handheldActivity, "activity", "StillConfidence", true, "%",
            V::Scaled, { "in_activity_still_input" } },
        ReadingCase { "handheld", handheldActivity, "activity", "WalkingConfidence", true, "%",
            V::Scaled, { "in_activity_walking_input" } },
        ReadingCase { "handheld", handheldActivity, "activity", "JoggingConfidence", true, "%",
            V::Scaled, { "in_activity_jogging_input" } },
        ReadingCase { "handheld", handheldActivity, "activity", "RunningConfidence", true, "%",
            V::Scaled, { "in_activity_running_input" } },
        ReadingCase { "handheld", handheldBattery, "voltage", "Voltage", false, "V", V::Scaled,
            { "voltage_now" }, 1e-6 },
        ReadingCase { "handheld", handheldBattery, "supply", "Capacity", true, "%", V::Scaled,
            { "capacity" } },
        ReadingCase { "handheld", handheldBattery, "supply", "Charge", true, "Ah", V::Scaled,
            { "charge_now" }, 1e-6 },
        ReadingCase { "handheld", handheldBattery, "supply", "ChargeFull", true, "Ah", V::Scaled,
            { "charge_full" }, 1e-6 },
        ReadingCase {
            "handheld", handheldBattery, "supply", "Status", true, "", V::Text, { "status" } },
        ReadingCase { "handheld", handheldBattery, "current", "Current", false, "A", V::Scaled,
            { "current_now" }, 1e-6 },
        ReadingCase { "handheld", keyboardBattery, "supply", "Capacity", true, "%", V::Scaled,
            { "capacity" } },
        ReadingCase {
            "handheld", keyboardBattery, "supply", "Status", true, "", V::Text, { "status" } },
        ReadingCase { "handheld", mouseBattery, "supply", "CapacityLevel", true, "", V::Text,
            { "capacity_level" } }),
    readingName);

// This battery counts energy instead of charge, so its readings are in Wh. Its magnetometer has
// one scale file for the axes, and x and z come from the files of their own names. Reading names
// are compared letter by letter, so Chromacity and ChromaticityY must stay spelled as the tool
// gives them.
INSTANTIATE_TEST_SUITE_P(ConvertibleLaptop, MachineReading,
    ::testing::Values(ReadingCase { "convertible-laptop", laptopBattery, "supply", "Capacity", true,
                          "%", V::Scaled, { "capacity" } },
        ReadingCase { "convertible-laptop", laptopBattery, "supply", "Energy", true, "Wh",
            V::Scaled, { "energy_now" }, 1e-6 },
        ReadingCase { "convertible-laptop", laptopBattery, "supply", "EnergyFull", true, "Wh",
            V::Scaled, { "energy_full" }, 1e-6 },
        ReadingCase { "convertible-laptop", laptopBattery, "supply", "Status", true, "", V::Text,
            { "status" } },
        ReadingCase { "convertible-laptop", laptopMagn, "magn", "HeadingX", false, "µT",
            V::RawTimesScale, { "in_magn_x_raw", "in_magn_scale" }, microteslaPerGauss },
        ReadingCase { "convertible-laptop", laptopMagn, "magn", "HeadingZ", false, "µT",
            V::RawTimesScale, { "in_magn_z_raw", "in_magn_scale" }, microteslaPerGauss },
        ReadingCase { "convertible-laptop", laptopLight, "light", "Chromacity", false, "",
            V::Scaled, { "in_chromaticity_x_raw" } },
        ReadingCase { "convertible-laptop", laptopLight, "light", "ChromaticityY", true, "",
            V::Scaled, { "in_chromaticity_y_raw" } },
        // The hinge's driver passes on its firmware's degrees.
        ReadingCase { "convertible-laptop", laptopHinge, "angl0", "Angle", true, "°",
            V::RawTimesScale, { "in_angl0_raw", "in_angl_scale" } },
        ReadingCase { "convertible-laptop", laptopHinge, "angl2", "Angle", true, "°",
            V::RawTimesScale, { "in_angl2_raw", "in_angl_scale" } }),
    readingName);

constexpr const char* tabletMotion
    = "/sys/devices/platform/80860F41:01/i2c-1/i2c-BMI0160:00/iio:device1";
constexpr const char* tabletLight
    = "/sys/devices/platform/80860F41:02/i2c-2/i2c-LTER0501:00/iio:device2";

INSTANTIATE_TEST_SUITE_P(Tablet, MachineReading,
    ::testing::Values(
        // No illuminance channel: its light is in_intensity_both, in lux.
        ReadingCase { "tablet", tabletLight, "light", "Lux", false, "lx", V::Scaled,
            { "in_intensity_both_raw" } },
        ReadingCase { "tablet", tabletLight, "proximity", "HumanProximity", false, "", V::Scaled,
            { "in_proximity_raw" } },
        ReadingCase {
            "tablet", tabletMotion, "steps", "Steps", true, "", V::Scaled, { "in_steps_input" } }),
    readingName);

// The same path as laptopBattery, but on another machine. The machine's name in a case tells the
// two apart, and it is also the key under which shown caches its output.
constexpr const char* powerBattery = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/"
                                     "device:1c/PNP0C09:00/PNP0C0A:00/power_supply/BAT0";
constexpr const char* powerAdapter = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/"
                                     "device:1c/PNP0C09:00/ACPI0003:00/power_supply/AC";
constexpr const char* powerUsbC
    = "/sys/devices/platform/USBC000:00/power_supply/ucsi-source-psy-USBC000:001";
constexpr const char* powerMouse = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/"
                                   "0003:046D:C52B.0003/0003:046D:4082.0004/power_supply/"
                                   "hidpp_battery_1";
constexpr const char* fuelGauge
    = "/sys/devices/platform/i2c_designware.0/i2c-0/0-0055/power_supply/bq27411-0";

// Covers the battery's fixed facts, limits and flags beside its measurements. Words such as Health
// and Scope are compared as text; counts and flags such as CycleCount, Present and Online as plain
// numbers without a unit. The last three cases use the battery-hwmon machine, whose fuel gauge
// counts charge, not energy.
INSTANTIATE_TEST_SUITE_P(PowerLaptop, MachineReading,
    ::testing::Values(ReadingCase { "power-laptop", powerBattery, "supply", "EnergyFullDesign",
                          true, "Wh", V::Scaled, { "energy_full_design" }, 1e-6 },
        ReadingCase {
            "power-laptop", powerBattery, "supply", "Health", true, "", V::Text, { "health" } },
        ReadingCase { "power-laptop", powerBattery, "supply", "Technology", true, "", V::Text,
            { "technology" } },
        ReadingCase { "power-laptop", powerBattery, "supply", "CycleCount", true, "", V::Scaled,
            { "cycle_count" } },
        ReadingCase { "power-laptop", powerBattery, "supply", "ChargeStartLimit", true, "%",
            V::Scaled, { "charge_control_start_threshold" } },
        ReadingCase { "power-laptop", powerBattery, "supply", "ChargeEndLimit", true, "%",
            V::Scaled, { "charge_control_end_threshold" } },
        ReadingCase {
            "power-laptop", powerBattery, "supply", "Present", true, "", V::Scaled, { "present" } },
        ReadingCase {
            "power-laptop", powerBattery, "supply", "Scope", true, "", V::Text, { "scope" } },
        ReadingCase { "power-laptop", powerBattery, "power", "Power", false, "W", V::Scaled,
            { "power_now" }, 1e-6 },
        ReadingCase {
            "power-laptop", powerAdapter, "supply", "Online", true, "", V::Scaled, { "online" } },
        ReadingCase {
            "power-laptop", powerUsbC, "supply", "Online", true, "", V::Scaled, { "online" } },
        ReadingCase { "power-laptop", powerUsbC, "voltage", "Voltage", false, "V", V::Scaled,
            { "voltage_now" }, 1e-6 },
        ReadingCase { "power-laptop", powerUsbC, "current", "Current", false, "A", V::Scaled,
            { "current_now" }, 1e-6 },
        ReadingCase { "power-laptop", powerMouse, "supply", "CapacityLevel", true, "", V::Text,
            { "capacity_level" } },
        ReadingCase { "battery-hwmon", fuelGauge, "supply", "Capacity", true, "%", V::Scaled,
            { "capacity" } },
        ReadingCase { "battery-hwmon", fuelGauge, "supply", "ChargeFullDesign", true, "Ah",
            V::Scaled, { "charge_full_design" }, 1e-6 },
        ReadingCase { "battery-hwmon", fuelGauge, "supply", "TimeToEmpty", true, "s", V::Scaled,
            { "time_to_empty_now" } }),
    readingName);

// One sensor and the complete list of its readings. The unique id is given whole here, not split
// into device and channel as in ReadingCase.
struct ListCase {
    const char* Machine;
    // A string of its own, because most ids are put together from a path constant and a channel
    // when the cases are built.
    std::string UniqueId;
    std::vector<std::string> Readings; // in order
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.Machine << " " << c.UniqueId;
}

class MachineSensor : public ::testing::TestWithParam<ListCase> { };

// Compares names and order only; MachineReading checks values.
TEST_P(MachineSensor, ReportsTheseReadingsInThisOrder)
{
    const ListCase& c = GetParam();
    const json* sensor = sensorOf(shown(c.Machine), c.UniqueId);
    ASSERT_NE(sensor, nullptr);
    // Collects the names of all the sensor's readings, so an additional, missing or misplaced one
    // makes the lists differ.
    std::vector<std::string> names;
    for (const json& property : (*sensor)["properties"])
        names.push_back(property.value("name", ""));
    EXPECT_EQ(names, c.Readings);
}

// A battery's voltage, current or power is a sensor of its own with a single reading, apart from
// the "#supply" sensor that holds the rest. EnergyRate appears for the batteries that count energy
// and not for those that count charge. The mouse has CapacityLevel where the others have Capacity.
INSTANTIATE_TEST_SUITE_P(Machines, MachineSensor,
    ::testing::Values(ListCase { "handheld", std::string(handheldActivity) + "#activity",
                          { "Motion", "JoggingConfidence", "RunningConfidence", "StillConfidence",
                              "WalkingConfidence" } },
        ListCase { "handheld", std::string(handheldBattery) + "#supply",
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "HealthPercent", "Charge",
                "ChargeFull", "ChargeFullDesign", "Technology", "CycleCount", "Present",
                "Scope" } },
        ListCase { "handheld", std::string(handheldBattery) + "#voltage", { "Voltage" } },
        ListCase { "handheld", std::string(handheldBattery) + "#current", { "Current" } },
        ListCase { "handheld", std::string(keyboardBattery) + "#supply",
            { "Status", "Capacity", "Online", "Scope" } },
        ListCase { "handheld", std::string(mouseBattery) + "#supply",
            { "Status", "CapacityLevel", "Online", "Scope" } },
        ListCase { "convertible-laptop", std::string(laptopBattery) + "#supply",
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "EnergyRate", "HealthPercent",
                "Energy", "EnergyFull", "EnergyFullDesign", "Technology", "CycleCount", "Present",
                "Scope" } },
        ListCase { "convertible-laptop", std::string(laptopBattery) + "#voltage", { "Voltage" } },
        ListCase { "convertible-laptop", std::string(laptopBattery) + "#power", { "Power" } },
        ListCase { "power-laptop", std::string(powerBattery) + "#supply",
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "EnergyRate", "HealthPercent",
                "Energy", "EnergyFull", "EnergyFullDesign", "Health", "Technology", "CycleCount",
                "ChargeStartLimit", "ChargeEndLimit", "Present", "Scope" } },
        ListCase {
            "power-laptop", std::string(powerUsbC) + "#supply", { "Online", "UsbType", "Scope" } },
        ListCase { "power-laptop",
            "/sys/devices/virtual/powercap/intel-rapl/intel-rapl:0/intel-rapl:0:0#power",
            { "Power", "Energy" } },
        ListCase { "battery-hwmon", std::string(fuelGauge) + "#supply",
            { "Status", "Capacity", "TimeToEmpty", "TimeToFull", "HealthPercent", "Charge",
                "ChargeFull", "ChargeFullDesign", "Health", "Technology", "CycleCount", "Present",
                "Scope" } }),
    [](const auto& test) {
        // Keeps the part after the last slash, which is enough to recognise the sensor: an id
        // ending in "/BAT0#supply" gives handheld_BAT0_supply_1.
        const std::string& id = test.param.UniqueId;
        return testName(
            std::string(test.param.Machine) + "_" + id.substr(id.rfind('/') + 1), test.index);
    });

// Motion is checked apart from the other readings because it follows from several files together:
// the test first compares those and then the reading.
TEST(MachineActivity, MotionIsOneWhereWalkingIsLikeliest)
{
    const json* sensor = sensorOf(shown("handheld"), std::string(handheldActivity) + "#activity");
    ASSERT_NE(sensor, nullptr);
    // Motion comes first in the reading order that the activity case of MachineSensor fixes; the
    // name check guards this index.
    const json& motion = (*sensor)["properties"][0];
    ASSERT_EQ(motion["name"], "Motion");
    double walking
        = fileNumber("handheld", std::string(handheldActivity) + "/in_activity_walking_input");
    // Tests the machine description, not the tool: the expected 1 below only means something while
    // walking has strictly the highest confidence. A tie fails here too, with a message that
    // points to the data.
    for (const char* other : { "still", "jogging", "running" }) {
        ASSERT_GT(walking,
            fileNumber(
                "handheld", std::string(handheldActivity) + "/in_activity_" + other + "_input"))
            << "the machine no longer has walking likeliest";
    }
    EXPECT_EQ(motion["value"], 1);
}

// Each sensor's block of `show -v --all`: a heading, its identity, then a line per reading, or one
// that says it reports none.
TEST(MachineShow, EverySensorBlockHasAReadingLine)
{
    std::vector<std::string> machines;
    // Takes every machine description in the directory, so a new one is covered without a change
    // here.
    for (const auto& entry : std::filesystem::directory_iterator(SENSORSCOPE_DEVICES)) {
        if (entry.path().extension() == ".umockdev")
            machines.push_back(entry.path().stem().string());
    }
    // Without machines the loop below would do nothing and the test would pass.
    ASSERT_FALSE(machines.empty());
    for (const std::string& machine : machines) {
        // Adds the machine's name to any failure inside the loop.
        SCOPED_TRACE(machine);
        std::istringstream text(
            onMachine(machine, ShellQuoted(SENSORSCOPE_CLI) + " show -v --all --ids"));
        // Starts with one open block for the first line. Each blank line then opens another, so
        // two blank lines in a row, or one at the end, leave an empty block, which fails below.
        std::vector<std::vector<std::string>> blocks(1);
        for (std::string line; std::getline(text, line);) {
            if (line.empty())
                blocks.emplace_back();
            else
                blocks.back().push_back(line);
        }
        for (const std::vector<std::string>& block : blocks) {
            ASSERT_FALSE(block.empty()) << "an empty block";
            std::size_t identity = 0;
            // rfind with position 0 tests only whether the line starts with this text. If no line
            // does, `identity` ends at the block's size and the next check fails.
            while (identity < block.size() && block[identity].rfind("  Unique id:", 0) != 0)
                ++identity;
            ASSERT_LT(identity, block.size()) << block.front() << " has no unique id";
            // At least one line must follow the unique id: with the id at index 1, the block needs
            // three lines or more.
            EXPECT_GT(block.size(), identity + 1) << block.front() << " has no reading line";
        }
    }
}

} // namespace

namespace {

// What bounds a reading and how its device flags it, on the Super I/O machine with limits:
// `show --json` gives exactly these limits, alarms, limit errors and status, and `show -v` the
// text `sensors` users read.
struct BoundsCase {
    // The complete unique id, used both to find the sensor in the JSON and to find its block in
    // the text output.
    const char* Id;
    const char* Reading;
    const char* Status;
    const char* Limits; // the JSON object, "" for none
    const char* Alarms; // the JSON array, "" for none
    const char* LimitErrors; // the JSON object, "" for none
    const char* Text; // the reading's line in `show`, after its name and the padding
};

void PrintTo(const BoundsCase& c, std::ostream* os)
{
    *os << c.Id << " " << c.Reading;
}

// Uses the part after the last slash and the reading, so the first case becomes
// it8686_in0_Voltage_0. The two dummy chips give the same parts and are told apart by the index.
std::string boundsName(const ::testing::TestParamInfo<BoundsCase>& test)
{
    const std::string id = test.param.Id;
    return testName(id.substr(id.rfind('/') + 1) + "_" + test.param.Reading, test.index);
}

// The name of the machine, not to be confused with the Limits field of BoundsCase, which holds the
// expected JSON.
constexpr const char* Limits = "limits-superio";

class MachineBounds : public ::testing::TestWithParam<BoundsCase> { };

// Checks each case twice, in the JSON and in the line that `show` prints, so that the two outputs
// agree on limits, alarms and status.
TEST_P(MachineBounds, AreWhatTheChipSays)
{
    const BoundsCase& c = GetParam();
    const json* sensor = sensorOf(shown(Limits), c.Id);
    ASSERT_NE(sensor, nullptr) << "no sensor " << c.Id;
    const json* reading = nullptr;
    for (const json& property : (*sensor)["properties"]) {
        if (property.value("name", "") == c.Reading)
            reading = &property;
    }
    ASSERT_NE(reading, nullptr) << sensor->dump();
    EXPECT_EQ((*reading)["status"], c.Status) << reading->dump();
    // An empty expectation means that the key must be absent; an empty object or array in the
    // output would fail.
    const auto expect = [reading](const char* key, const char* expected) {
        if (*expected == '\0') {
            EXPECT_FALSE(reading->contains(key)) << reading->dump();
        } else {
            // A missing key yields null here, which differs from the expected JSON and is reported
            // instead of throwing. The order of limits in an object does not matter to this
            // comparison, but the order of alarms in an array does.
            EXPECT_EQ(reading->value(key, json()), json::parse(expected)) << reading->dump();
        }
    };
    expect("limits", c.Limits);
    expect("alarms", c.Alarms);
    expect("limit_errors", c.LimitErrors);
    // Made into a string so that the characters are compared, not the pointers. A reading in fault
    // keeps its "value" key, with null in it.
    if (std::string(c.Status) == "fault") {
        EXPECT_TRUE((*reading)["value"].is_null());
    }

    // Static, so the text output is produced once and shared by the cases run in this process.
    static const std::string text
        = onMachine(Limits, ShellQuoted(SENSORSCOPE_CLI) + " show -v --all --ids");
    // The space before and the newline after make the id match as a whole; "temp1" cannot match
    // the start of a longer "temp10".
    const std::size_t from = text.find(std::string(" ") + c.Id + "\n");
    ASSERT_NE(from, std::string::npos) << c.Id;
    // Searches from the sensor's id onward, since other sensors have readings of the same name.
    // The colon keeps Temperature from matching TemperatureSensorType, and Power from matching
    // PowerAverage.
    const std::size_t line = text.find(std::string("  ") + c.Reading + ":", from);
    ASSERT_NE(line, std::string::npos);
    const std::size_t end = text.find('\n', line);
    const std::string shownLine = text.substr(line, end - line);
    // Skips the padding after the first colon, the one behind the reading's name, so a later colon
    // as in "(unavailable: the zone is disabled)" stays part of the value.
    const std::size_t value = shownLine.find_first_not_of(' ', shownLine.find(':') + 1);
    EXPECT_EQ(shownLine.substr(value), c.Text);
}

// The JSON keeps the chip's names while the text uses those of `sensors`: min becomes low and max
// becomes high, also within an alarm's parentheses. An alarm that names no limit is "alarm" in the
// JSON and a bare ALARM in the text. Limits are still given for a reading in fault or unavailable.
// A limit that could not be read goes into limit_errors and is left out of the text, as for temp4,
// which shows only its high limit.
INSTANTIATE_TEST_SUITE_P(LimitsMachine, MachineBounds,
    ::testing::Values(BoundsCase { "/sys/devices/platform/it87.2624/it8686:in0", "Voltage", "ok",
                          R"({"min": 1.0, "max": 1.1})", R"(["alarm"])", "",
                          "1.2 V (low = 1 V, high = 1.1 V) ALARM" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:temp1", "Temperature", "ok",
            R"({"max": 80.0, "max_hyst": 75.0, "crit": 100.0})", "", "",
            "45 °C (high = 80 °C, hyst = 75 °C, crit = 100 °C)" },
        // An older driver's thermistor beta value (3435) for its type: a thermistor, as
        // `sensors` reads any type above 1000.
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:temp1", "TemperatureSensorType", "ok",
            "", "", "", "thermistor" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:temp2", "Temperature", "fault",
            R"({"max": 80.0})", "", "", "FAULT (high = 80 °C)" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:temp3", "Temperature", "ok",
            R"({"max": 90.0, "crit": 95.0})", R"(["max", "crit"])", "",
            "97 °C (high = 90 °C, crit = 95 °C) ALARM (HIGH, CRIT)" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:temp4", "Temperature", "ok",
            R"({"max": 70.0})", R"(["alarm"])", R"({"crit": "no number in temp4_crit"})",
            "50 °C (high = 70 °C) ALARM" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:fan1", "FanSpeed", "ok",
            R"({"min": 600.0, "max": 3000.0, "target": 1200.0})", R"(["min"])", "",
            "450 rpm (low = 600 rpm, high = 3000 rpm, target = 1200 rpm) ALARM (LOW)" },
        BoundsCase {
            "/sys/devices/platform/it87.2624/it8686:fan1", "FanDuty", "ok", "", "", "", "50.2 %" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:fan1", "FanControl", "ok", "", "", "",
            "automatic" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:fan2", "FanSpeed", "fault",
            R"({"min": 300.0})", "", "", "FAULT (low = 300 rpm)" },
        BoundsCase {
            "/sys/devices/platform/it87.2624/it8686:fan3", "FanDuty", "ok", "", "", "", "100 %" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:fan3", "FanControl", "ok", "", "", "",
            "manual" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:energy1", "Energy", "ok", "", "", "",
            "123.5 J" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:power1", "Power", "ok",
            R"({"cap": 30.0, "max": 35.0})", "", "", "15 W (cap = 30 W, high = 35 W)" },
        BoundsCase { "/sys/devices/platform/it87.2624/it8686:power1", "PowerAverage", "ok", "", "",
            "", "14.5 W" },
        // A zone with a hwmon child is listed once, through hwmon, with the zone's trip points;
        // so is the second zone of its type, which that hwmon device lists as temp2. The critical
        // trip is the crit its hwmon device gives: one entry, not two.
        BoundsCase { "/sys/devices/virtual/thermal/thermal_zone0/acpitz:temp1", "Temperature", "ok",
            R"({"crit": 105.0})", "", "", "47 °C (crit = 105 °C)" },
        BoundsCase { "/sys/devices/virtual/thermal/thermal_zone0/acpitz:temp2", "Temperature", "ok",
            R"({"crit": 100.0, "passive": 90.0})", "", "",
            "45 °C (crit = 100 °C, passive = 90 °C)" },
        BoundsCase { "/sys/devices/virtual/thermal/thermal_zone2#temp", "Temperature", "ok",
            R"({"passive": 0.0, "passive1": 95.0})", "", "",
            "52 °C (passive = 0 °C, passive1 = 95 °C)" },
        BoundsCase { "/sys/devices/virtual/thermal/thermal_zone3#temp", "Temperature",
            "unavailable", R"({"critical": 115.0})", "", "",
            "(unavailable: the zone is disabled) (critical = 115 °C)" },
        // Two chips of one name (dummy-virtual-0): each reads its own files.
        BoundsCase { "/sys/devices/virtual/hwmon/hwmon3/dummy:temp1", "Temperature", "ok",
            R"({"max": 50.0})", "", R"({"alarm": "No such file or directory"})",
            "30 °C (high = 50 °C)" },
        BoundsCase { "/sys/devices/virtual/hwmon/hwmon4/dummy:temp1", "Temperature", "ok",
            R"({"max": 60.0})", R"(["alarm"])", "", "31 °C (high = 60 °C) ALARM" }),
    boundsName);

// Zones that hwmon lists are not listed again; cooling devices are no sensors.
TEST(MachineBounds, ThermalZonesAreListedOnceAndCoolingDevicesNot)
{
    // Counts sensors, not zones: zone 0 accounts for two of the four, because its hwmon device
    // lists temp1 and temp2.
    std::size_t zones = 0;
    for (const json& sensor : shown(Limits)) {
        const std::string id = sensor.value("unique_id", "");
        EXPECT_EQ(id.find("cooling_device"), std::string::npos) << id;
        // The second acpitz zone must appear only as temp2 under thermal_zone0, so an id with its
        // own zone number would be a second listing.
        EXPECT_EQ(id.find("thermal_zone1"), std::string::npos) << id << ": hwmon's temp2";
        // The comparison is a bool and adds 1 for a match and 0 otherwise.
        zones += id.find("/thermal/thermal_zone") != std::string::npos;
    }
    EXPECT_EQ(zones, 4U) << "acpitz temp1 and temp2, x86_pkg_temp, pch_skylake";
}

} // namespace
