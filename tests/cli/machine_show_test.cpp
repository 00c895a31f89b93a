// The real command-line tool on the fake machines of tests/devices: `show` puts each device's
// sensors under one heading in few lines, and a name, a pattern or a category picks exactly the
// sensors it names in show, watch and metrics alike.
#include "machine_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using sensorscope::testing::ShellQuoted;

// The variable is there so that the call runs while globals are initialised, before main.
// GoogleTest takes ownership of the object and deletes it itself; its SetUp runs before the first
// test and its TearDown after the last.
const auto* const environment
    = ::testing::AddGlobalTestEnvironment(new sensorscope::testing::TMachineEnvironment);

// What one run of the tool left behind. Status stays -1 if the command could not be started or did
// not exit normally, so it can't be mistaken for a real exit code.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// The tool with `args` on `machine`, under umockdev-run.
TRun onMachine(const std::string& machine, const std::vector<std::string>& args)
{
    // The process id keeps test processes running side by side from writing to the same file.
    // Within one process the runs follow each other, and each removes its file at the end.
    const auto errPath = std::filesystem::temp_directory_path()
        / ("machine_show_test." + std::to_string(::getpid()) + ".err");
    // popen hands this line to a shell, so paths and arguments are quoted one by one; otherwise
    // the shell would expand a pattern such as *fan* or split "Core [02]". The "--" ends
    // umockdev-run's own options.
    std::string line = "umockdev-run -d "
        + ShellQuoted(std::string(SENSORSCOPE_DEVICES) + "/" + machine + ".umockdev") + " -- "
        + ShellQuoted(SENSORSCOPE_CLI);
    for (const std::string& arg : args)
        line.append(" ").append(ShellQuoted(arg));
    // popen gives back standard output alone, so standard error takes the way through a file. The
    // redirection covers umockdev-run as well, so its messages land in Err too.
    line.append(" 2>").append(ShellQuoted(errPath.string()));
    TRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << line;
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    // The pipe is drained to its end before pclose; closing it early could stop a tool that still
    // has output to write.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.Out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code: on Linux exit code 1 arrives as 256, and
    // WEXITSTATUS gets the 1 back out.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    run.Err.assign(std::istreambuf_iterator<char>(err), {});
    std::filesystem::remove(errPath);
    return run;
}

// The names are file stems, desktop-superio for desktop-superio.umockdev, and onMachine puts the
// extension back. A new recording in the directory therefore gets its CompactShow test without a
// change here.
std::vector<std::string> machines()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SENSORSCOPE_DEVICES)) {
        if (entry.path().extension() == ".umockdev")
            names.push_back(entry.path().stem().string());
    }
    // A directory is iterated in no specified order; sorting keeps the order of the tests the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// A newline at the end adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives
// no lines. The block splitting and the line counts below rely on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The device a unique id belongs to, from the id alone: the node before "#channel", or the
// chip before ":feature" (and a "#2" that tells two features of one name apart).
std::string deviceOf(const std::string& id)
{
    // The part after "#" needs at least one character that is not a digit. So BAT0#voltage splits
    // at the "#", while nvme:temp1#2 does not match here and is left to the chip pattern, which
    // gives the path up to nvme.
    static const std::regex node("^(/sys/.*/[^/#]+)#[^/#]*[^0-9/#][^/#]*$");
    static const std::regex chip("^(/sys/.*/[^/:]+):[^/:]+(#[0-9]+)?$");
    std::smatch m;
    // The node pattern has to be tried first. An id ending in iio:device3#magn also fits the chip
    // pattern, which would cut it at the colon and give iio instead of iio:device3.
    if (std::regex_match(id, m, node) || std::regex_match(id, m, chip))
        return m[1];
    // An id of neither form counts as a device of its own.
    return id;
}

// An id as the tool prints it after a value, in brackets at the end of the line.
const std::regex shownId(R"( \[([^ ]+)\]$)");

// Device text as the tool shows it, for text of ASCII: controls as \xHH.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // char may be signed; without the cast a byte such as 0xc3 would be negative, pass the
        // test for below 0x20 and be escaped as a control.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Room for the four characters of an escape such as \x1b and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out.append(hex);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool ascii(const std::string& text)
{
    return std::all_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

class CompactShow : public ::testing::TestWithParam<std::string> { };

// Runs the tool three times: the JSON is the reference for which sensors exist, the plain listing
// is measured for length, and the listing with ids is cut into blocks and checked against the
// reference.
TEST_P(CompactShow, HeadsEachDeviceOnceInAtMostTwoAndAHalfLinesASensor)
{
    const std::string& machine = GetParam();
    const TRun listing = onMachine(machine, { "show", "--json" });
    ASSERT_EQ(listing.Status, 0) << listing.Err;
    std::map<std::string, std::string> names; // by unique id
    std::map<std::string, std::string> headings; // the device record's, by unique id
    for (const json& sensor : json::parse(listing.Out)) {
        // Keys and texts are escaped because the listing with ids is compared with them as
        // printed.
        names[escaped(sensor["unique_id"])] = escaped(sensor["name"]);
        headings[escaped(sensor["unique_id"])] = escaped(sensor["device"]["heading"]);
    }
    // With no sensors the checks below would have nothing to compare.
    ASSERT_FALSE(names.empty());

    const TRun plain = onMachine(machine, { "show" });
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    // Two and a half lines a sensor, in whole numbers: 10 sensors allow 25 lines, and a single
    // sensor allows 2. Headings and empty lines count too.
    EXPECT_LE(lines(plain.Out).size() * 2, names.size() * 5) << plain.Out;

    const TRun withIds = onMachine(machine, { "show", "--ids" });
    ASSERT_EQ(withIds.Status, 0) << withIds.Err;
    // Starts with one open block, and an empty line opens the next. An empty line at the start or
    // end of the output thus leaves an empty block, which fails below.
    std::vector<std::vector<std::string>> blocks(1);
    for (const std::string& line : lines(withIds.Out)) {
        if (line.empty())
            blocks.emplace_back();
        else
            blocks.back().push_back(line);
    }
    std::set<std::string> seen;
    std::set<std::string> devices;
    for (const auto& block : blocks) {
        ASSERT_FALSE(block.empty()) << "two empty lines in a row:\n" << withIds.Out;
        std::set<std::string> ids;
        for (const std::string& line : block) {
            std::smatch m;
            // A line without an id in brackets at its end, such as a heading, adds nothing.
            if (std::regex_search(line, m, shownId))
                ids.insert(m[1]);
        }
        ASSERT_FALSE(ids.empty()) << "a device without sensors: " << block.front();
        // Any id of the block will do as the reference, since the loop below requires the others
        // to give the same device.
        const std::string device = deviceOf(*ids.begin());
        EXPECT_TRUE(devices.insert(device).second) << device << " is under two headings";
        for (const std::string& id : ids) {
            EXPECT_EQ(deviceOf(id), device) << id << " is under the heading of " << device;
            EXPECT_TRUE(seen.insert(id).second) << id << " is shown twice";
            // Must come before names[id], which would add an unknown id to the map and so spoil
            // the comparison of sizes at the end.
            ASSERT_TRUE(names.contains(id)) << id;
            // The device's heading is the first line, or begins the one line of a device of one
            // sensor.
            const std::string& first = block.front();
            // Leaves out the comparison of headings alone, as escaped() models the tool's output
            // for ASCII; the checks on the id have been made by now.
            if (!ascii(names[id]) || !ascii(headings[id]))
                continue;
            if (ids.size() > 1)
                EXPECT_EQ(first, headings[id]) << names[id] << " under " << first;
            else
                EXPECT_EQ(first.rfind(headings[id], 0), 0U) << names[id] << " under " << first;
        }
    }
    // Each id seen was found in names, so equal sizes mean equal sets.
    EXPECT_EQ(seen.size(), names.size()) << "every sensor is shown";
}

INSTANTIATE_TEST_SUITE_P(
    Machines, CompactShow, ::testing::ValuesIn(machines()), [](const auto& test) {
        // GoogleTest accepts letters, digits and underscores in these names, so desktop-superio
        // becomes desktop_superio.
        std::string name = test.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The unique ids a command's output names: the JSON's of show, the [id]s of watch and the id
// labels of metrics.
std::set<std::string> pickedIds(const std::string& command, const TRun& run)
{
    std::set<std::string> ids;
    if (command == "show") {
        for (const json& sensor : json::parse(run.Out))
            ids.insert(sensor["unique_id"].get<std::string>());
        return ids;
    }
    // The pattern itself contains )" and would end a plain raw string there, hence the delimiter
    // "re".
    static const std::regex label(R"re(id="([^"]+)")re");
    for (const std::string& line : lines(run.Out)) {
        std::smatch m;
        if (command == "watch" && std::regex_search(line, m, shownId))
            ids.insert(m[1]);
        // The prefix passes over comment lines, which begin with "#". Several samples of one
        // sensor fall together in the set.
        if (command == "metrics" && line.rfind("sensorscope_sensor", 0) == 0
            && std::regex_search(line, m, label))
            ids.insert(m[1]);
    }
    return ids;
}

std::vector<std::string> commandLine(const std::string& command, std::vector<std::string> pick)
{
    // The options make the output carry unique ids, which pickedIds reads. watch gets a count of 1
    // because onMachine reads until the tool ends.
    std::vector<std::string> args;
    if (command == "show")
        args = { "show", "--json" };
    else if (command == "watch")
        args = { "watch", "--plain", "--ids", "--count", "1" };
    else
        args = { "metrics" };
    args.insert(args.end(), pick.begin(), pick.end());
    return args;
}

// One choice of sensors and what it must give. Name becomes part of the test's name, so it has to
// be unique and made of letters, digits and underscores.
struct TPickCase {
    const char* Name;
    const char* Machine;
    std::vector<std::string> Pick;
    std::set<std::string> Ids; // none: nothing is picked
};

// Prefixes of unique ids, ending in the ":" or "#" that the feature or channel follows. They are
// plain pointers, so one side of each "+" below has to be a std::string.
constexpr const char* Nct = "/sys/devices/platform/nct6775.656/nct6798:";
constexpr const char* Core = "/sys/devices/platform/coretemp.0/coretemp:";
constexpr const char* Gpu = "/sys/devices/pci0000:00/0000:00:01.1/0000:01:00.0/amdgpu:";
constexpr const char* Nvme = "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme:";
constexpr const char* Magn = "/sys/devices/pci0000:00/0000:00:12.0/"
                             "{33AECD58-B679-4E54-9BD9-A04D34F0C226}/001F:8087:0AC2.0003/"
                             "HID-SENSOR-200083.3.auto/iio:device3#";
constexpr const char* Bat0 = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/device:1c/"
                             "PNP0C09:00/PNP0C0A:00/power_supply/BAT0#";

std::set<std::string> coretemps()
{
    std::set<std::string> ids;
    for (int i = 1; i <= 5; ++i)
        ids.insert(Core + std::string("temp") + std::to_string(i));
    return ids;
}

std::set<std::string> fans()
{
    return { Nct + std::string("fan1"), Nct + std::string("fan2"), Nct + std::string("fan3"),
        Gpu + std::string("fan1") };
}

// Larger than fans() by the two intrusion sensors, so the case with both a category and "*fan*"
// shows that the pattern narrows the category.
std::set<std::string> mechanical()
{
    std::set<std::string> ids = fans();
    ids.insert(Nct + std::string("intrusion0"));
    ids.insert(Nct + std::string("intrusion1"));
    return ids;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TPickCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const TPickCase& c, std::ostream* os)
{
    *os << c.Name;
}

class Picking : public ::testing::TestWithParam<std::tuple<TPickCase, std::string /* command */>> {
};

TEST_P(Picking, TakesExactlyTheSensorsNamed)
{
    const auto& [c, command] = GetParam();
    const TRun run = onMachine(c.Machine, commandLine(command, c.Pick));
    // One pattern without a match fails the whole command: "coretemp-*" together with "nothing"
    // prints no sensors at all, even though the first pattern has matches.
    if (c.Ids.empty()) {
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_EQ(run.Out, "") << "nothing on standard output";
        EXPECT_EQ(lines(run.Err).size(), 1U) << run.Err;
        EXPECT_EQ(run.Err.rfind("sensorscope-cli: no sensor", 0), 0U) << run.Err;
        return;
    }
    // Has to stop the test here: after a failed run the output of show need not be JSON, and
    // parsing it would throw.
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(pickedIds(command, run), c.Ids);
}

// Fifteen cases times three commands make 45 tests. The expected sets fix the rules: several
// patterns add up, a category and a pattern must both hold, and a category's name is taken in
// either case.
INSTANTIATE_TEST_SUITE_P(Cases, Picking,
    ::testing::Combine(
        ::testing::Values(
            TPickCase { "chip", "desktop-superio", { "coretemp-isa-0000" }, coretemps() },
            TPickCase { "chip_pattern", "desktop-superio", { "coretemp-*" }, coretemps() },
            TPickCase { "name_pattern", "desktop-superio", { "*fan*" }, fans() },
            TPickCase { "category_and_pattern", "desktop-superio",
                { "--category", "mechanical", "*fan*" }, fans() },
            TPickCase {
                "category", "desktop-superio", { "--category", "Mechanical" }, mechanical() },
            TPickCase { "two_patterns", "desktop-superio", { "nvme-*", "Core [02]" },
                { Nvme + std::string("temp1"), Nvme + std::string("temp2"),
                    Core + std::string("temp2"), Core + std::string("temp4") } },
            TPickCase {
                "label", "desktop-superio", { "Package id 0" }, { Core + std::string("temp1") } },
            TPickCase { "name", "desktop-superio", { "nct6798-isa-0290 in1" },
                { Nct + std::string("in1") } },
            TPickCase { "unique_id", "desktop-superio", { Nct + std::string("intrusion0") },
                { Nct + std::string("intrusion0") } },
            TPickCase { "node", "convertible-laptop", { "magn_3d" },
                { Magn + std::string("magn"), Magn + std::string("heading") } },
            TPickCase { "supply", "convertible-laptop", { "BAT0" },
                { Bat0 + std::string("supply"), Bat0 + std::string("voltage"),
                    Bat0 + std::string("power") } },
            TPickCase { "no_match", "desktop-superio", { "nothing-*" }, {} },
            TPickCase { "one_of_two_no_match", "desktop-superio", { "coretemp-*", "nothing" }, {} },
            TPickCase { "empty_category", "desktop-superio", { "--category", "Scanner" }, {} },
            TPickCase { "outside_category", "desktop-superio",
                { "--category", "Electrical", "coretemp-*" }, {} }),
        ::testing::Values("show", "watch", "metrics")),
    [](const auto& test) {
        return std::string(std::get<0>(test.param).Name) + "_" + std::get<1>(test.param);
    });

} // namespace
