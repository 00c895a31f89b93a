// Devices that vanish at the worst moments: while a source enumerates (before its discovery,
// or in the middle of it), once listed and before the listing is read, and while the
// command-line tool shows and watches them.
#include "tests/udev/testbed.h"

#include "cli.h"
#include "platform/sensors/backend.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TLayout {
    const char* Name;
    const TUdevSourceUnit* Unit;
    std::string Subsystem;
    std::string Prefix; // sysnames are Prefix + 2, 5 (the one that vanishes) and 10
    TAttributes Attributes;
    TAttributes Properties;
};

void PrintTo(const TLayout& layout, std::ostream* os)
{
    *os << layout.Name;
}

const std::vector<TLayout> layouts {
    { "iio", &IioSourceUnit, "iio", "iio:device",
        { { "name", "therm\n" }, { "in_temp_input", "21000\n" } }, {} },
    { "input", &InputSourceUnit, "input", "input",
        { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } },
        { { "ID_INPUT", "1" }, { "ID_INPUT_SWITCH", "1" } } },
    { "input_accelerometer", &InputSourceUnit, "input", "input",
        { { "name", "Accelerometer\n" }, { "capabilities/abs", "7\n" } },
        { { "ID_INPUT", "1" }, { "ID_INPUT_ACCELEROMETER", "1" } } },
    { "power_supply", &PowerSupplySourceUnit, "power_supply", "BAT",
        { { "type", "Battery\n" }, { "voltage_now", "11800000\n" } }, {} },
    { "powercap", &PowercapSourceUnit, "powercap",
        "intel-rapl:", { { "name", "package-0\n" }, { "energy_uj", "1\n" } }, {} },
    { "hid", &HidSourceUnit, "hidraw", "hidraw", { { "report_descriptor", "058c0902a101c0" } },
        { { "HID_NAME", "POS" } } },
};

std::string addDevice(Testbed& bed, const TLayout& layout, int number)
{
    const std::string sysName = layout.Prefix + std::to_string(number);
    if (layout.Subsystem != "hidraw")
        return bed.Add(layout.Subsystem, sysName, layout.Attributes, layout.Properties);
    const std::string parent = bed.Add("hid", "hid-" + sysName, {}, layout.Properties);
    for (const auto& [name, hex] : layout.Attributes)
        bed.SetHexAttribute(parent, name, hex);
    return bed.Add("hidraw", sysName, {}, {}, parent);
}

std::vector<std::string> ids(const TSensorArray& sensors)
{
    std::vector<std::string> out;
    for (const auto& s : sensors)
        out.push_back(s->Identity().UniqueId);
    return out;
}

bool startsWith(const std::string& id, const std::string& path)
{
    return id.starts_with(path + "#");
}

// A unit that removes one device from the testbed while the source enumerates: as soon as
// discovery starts on another device, or just as its own discovery starts.
struct TVanishing {
    const TUdevSourceUnit* Inner = nullptr;
    Testbed* Bed = nullptr;
    std::string Victim;
    bool During = false;
    bool Done = false;

    static TVanishing& Current()
    {
        static TVanishing current;
        return current;
    }
    static void Discover(const TDevice& device, TSensorArray& sensors)
    {
        TVanishing& v = Current();
        if (!v.Done && (device.SysPath() == v.Victim) == v.During) {
            // A hidraw node goes with the hid device it belongs to, as on unplugging.
            const bool hidraw = v.Victim.find("/hidraw") != std::string::npos;
            v.Bed->Remove(hidraw ? v.Victim.substr(0, v.Victim.rfind('/')) : v.Victim);
            v.Done = true;
        }
        v.Inner->Discover(device, sensors);
    }
};

enum class TMoment : std::uint8_t { BeforeItsDiscovery, DuringItsDiscovery };

class VanishingWhileEnumerated : public ::testing::TestWithParam<std::tuple<TLayout, TMoment>> { };

TEST_P(VanishingWhileEnumerated, IsSkippedAndItsNeighboursListed)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const auto& [layout, moment] = GetParam();
    Testbed bed;
    const std::string two = addDevice(bed, layout, 2);
    const std::string five = addDevice(bed, layout, 5);
    const std::string ten = addDevice(bed, layout, 10);
    const std::vector<std::string> healthy = ids(sensorscope::testing::OpenSource(*layout.Unit));
    ASSERT_FALSE(healthy.empty());
    ASSERT_EQ(healthy.size() % 3, 0U) << "each device gives as many sensors";
    std::vector<std::string> neighbours;
    std::copy_if(healthy.begin(), healthy.end(), std::back_inserter(neighbours),
        [&five](const std::string& id) { return !startsWith(id, five); });
    ASSERT_EQ(neighbours.size(), healthy.size() / 3 * 2);

    TVanishing::Current() = { layout.Unit, &bed, five, moment == TMoment::DuringItsDiscovery };
    const TUdevSourceUnit unit { layout.Unit->Name, layout.Unit->Subsystem, &TVanishing::Discover };
    const std::vector<std::string> listed = ids(sensorscope::testing::OpenSource(unit));
    EXPECT_TRUE(TVanishing::Current().Done);
    EXPECT_EQ(listed, neighbours);
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(startsWith(listed.front(), two));
    EXPECT_TRUE(startsWith(listed.back(), ten));
}

INSTANTIATE_TEST_SUITE_P(EveryUdevSource, VanishingWhileEnumerated,
    ::testing::Combine(::testing::ValuesIn(layouts),
        ::testing::Values(TMoment::BeforeItsDiscovery, TMoment::DuringItsDiscovery)),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).Name)
            + (std::get<1>(row.param) == TMoment::DuringItsDiscovery ? "_during" : "_before");
    });

// The manager of the IIO and power-supply sources alone, so that the machine's own services
// play no part.
std::unique_ptr<TSensorManager> udevManager()
{
    std::vector<std::unique_ptr<TSensorSource>> sources;
    sources.push_back(std::make_unique<TUdevSensorSource>(IioSourceUnit));
    sources.push_back(std::make_unique<TUdevSensorSource>(PowerSupplySourceUnit));
    return std::make_unique<TSensorManager>(std::move(sources));
}

const TLayout& iioLayout = layouts[0];

// The listing once the events sent so far have arrived: umockdev delivers them through a
// socket, so they may need a moment.
TSensorArray settled(TSensorManager& manager, std::size_t expected)
{
    TSensorArray sensors = manager.GetSensors();
    for (int i = 0; i < 200 && sensors.size() != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sensors = manager.GetSensors();
    }
    return sensors;
}

TEST(VanishingAfterActivate, LeavesTheListingAndReadsAsGoneFromOldReferences)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    const std::string two = addDevice(bed, iioLayout, 2);
    const std::string five = addDevice(bed, iioLayout, 5);
    const std::string ten = addDevice(bed, iioLayout, 10);
    const std::unique_ptr<TSensorManager> manager = udevManager();
    manager->Activate();
    const TSensorArray before = manager->GetSensors();
    ASSERT_EQ(before.size(), 3U);

    bed.Remove(five);
    const std::uint8_t temperature
        = static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature);
    // A reference taken before the device went still answers, with the device gone.
    EXPECT_EQ(before[1]->Read(temperature).Status, TReadStatus::DeviceGone);
    const TSensorArray after = settled(*manager, 2);
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[0]->Read(temperature).Status, TReadStatus::Ok);
    EXPECT_EQ(after[1]->Read(temperature).Status, TReadStatus::Ok);
    manager->Deactivate();
}

// The IIO source, with a hook run once it has listed (on Open and on each Poll) and before the
// caller reads anything of the listing.
class TAfterListing final : public TSensorSource {
public:
    explicit TAfterListing(std::function<void()> hook)
        : hook_(std::move(hook))
    { }
    [[nodiscard]] std::string_view Name() const noexcept override { return inner_.Name(); }
    void Open(TSensorArray& sensors) override
    {
        inner_.Open(sensors);
        hook_();
    }
    void Poll(TSensorArray& sensors) override
    {
        inner_.Poll(sensors);
        hook_();
    }
    void Close() noexcept override { inner_.Close(); }

private:
    TUdevSensorSource inner_ { IioSourceUnit };
    std::function<void()> hook_;
};

class VanishingInTheCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        SENSORSCOPE_REQUIRE_UMOCKDEV();
        two = addDevice(bed, iioLayout, 2);
        five = addDevice(bed, iioLayout, 5);
        ten = addDevice(bed, iioLayout, 10);
        System::Sensors::Testing::SetManagerFactory([this] {
            std::vector<std::unique_ptr<TSensorSource>> sources;
            sources.push_back(std::make_unique<TAfterListing>([this] {
                if (++listings == removeAt)
                    bed.Remove(five);
            }));
            return std::make_unique<TSensorManager>(std::move(sources));
        });
        io.Out = [this](std::string_view text) { return out.append(text), true; };
        io.Err = [this](std::string_view text) { return err.append(text), true; };
        io.Flush = [] { return true; };
        io.Now = [] { return std::chrono::system_clock::time_point {}; };
    }
    void TearDown() override { System::Sensors::Testing::SetManagerFactory({}); }

    int run(std::vector<const char*> args)
    {
        args.insert(args.begin(), "sensorscope-cli");
        return sensorscope::cli::RunCli(static_cast<int>(args.size()), args.data(), io);
    }

    Testbed bed;
    std::string two, five, ten;
    int listings = 0; // Open, then each Poll
    int removeAt = 0;
    sensorscope::cli::TCliIo io;
    std::string out, err;
};

TEST_F(VanishingInTheCli, ShowListsWhatIsLeftOfADeviceGoneBeforeTheListing)
{
    removeAt = 1; // once the manager has enumerated, before show asks for the listing
    EXPECT_EQ(run({ "show", "--all", "--ids" }), sensorscope::cli::ExitSuccess) << err;
    EXPECT_GE(listings, 2);
    EXPECT_THAT(out, HasSubstr(two + "#temp"));
    EXPECT_THAT(out, Not(HasSubstr(five + "#temp")));
    EXPECT_THAT(out, HasSubstr(ten + "#temp"));
    EXPECT_EQ(err, "");
}

TEST_F(VanishingInTheCli, ShowReadsADeviceGoneSinceTheListingAsGone)
{
    removeAt = 2; // once listed, before show reads a value
    EXPECT_EQ(run({ "show", "-v", "--all", "--ids" }), sensorscope::cli::ExitSuccess) << err;
    EXPECT_GE(listings, 2);
    EXPECT_THAT(out, HasSubstr(two + "#temp"));
    const std::size_t at = out.find(five + "#temp");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string block = out.substr(at, out.find("\n\n", at) - at);
    EXPECT_THAT(block, HasSubstr(std::string(ReadStatusText(TReadStatus::DeviceGone))));
    EXPECT_THAT(out, HasSubstr(ten + "#temp"));
    EXPECT_EQ(err, "");
}

TEST_F(VanishingInTheCli, WatchAnnouncesADeviceThatVanishedWhileItWasRead)
{
    int refreshes = 0;
    removeAt = 3; // Open and Poll list for the first refresh; the second lists, then it goes
    io.Sleep = [&](std::chrono::nanoseconds) {
        ++refreshes;
        // The remove event comes through a socket; give it a moment before the next refresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return refreshes < 100 && out.find("vanished") == std::string::npos;
    };
    EXPECT_EQ(run({ "watch", "--ids", "--interval", "0.1" }), sensorscope::cli::ExitSuccess) << err;
    const std::size_t gone = out.find(std::string(ReadStatusText(TReadStatus::DeviceGone)));
    const std::size_t vanished = out.find("vanished");
    ASSERT_NE(gone, std::string::npos) << out;
    ASSERT_NE(vanished, std::string::npos) << out;
    EXPECT_LT(gone, vanished);
    EXPECT_THAT(out.substr(vanished), HasSubstr(five + "#temp"));
    // The last refresh lists the neighbours with their values, and the vanished one no more.
    const std::string last = out.substr(out.rfind("vanished"));
    EXPECT_THAT(last, HasSubstr(two + "#temp"));
    EXPECT_THAT(last, HasSubstr(ten + "#temp"));
    EXPECT_THAT(last.substr(last.find('\n')), Not(HasSubstr(five + "#temp")));
    EXPECT_EQ(err, "");
}

} // namespace
