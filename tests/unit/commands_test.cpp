/*
 * Runs the two listing functions against an in-memory sensor backend and compares the lines they
 * leave in a TStringLines. Tests on the fixture fill backend->Sensors or set a hook such as OnOpen
 * before the manager is activated, because activation is what makes the sensors known.
 * ListSensorKinds activates the manager itself, while ListSensorCategories takes the manager as it
 * finds it, so its tests call Activate first where they want sensors. Expected category listings
 * start from the nine category lines, with the lines of each sensor inserted under its category.
 */
#include "test_support.h"

#include "listing/commands.h"
#include "listing/kind_table.h"

#include <gmock/gmock.h>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using sensorscope::TStringLines;
using ::testing::ElementsAreArray;

namespace {

using KindListing = sensorscope::testing::TestBackendFixture;

TEST_F(KindListing, IsTheSeventyNineLinesByteForByte)
{
    TStringLines lines;
    // A stale line, so that the size check also proves the list was emptied first.
    lines.Lines = { "left over from before" };
    sensorscope::ListSensorKinds(lines);
    // Nine class headers, 61 property names and nine separators: 9 + 61 + 9 = 79.
    EXPECT_EQ(lines.Lines.size(), 79U);
    EXPECT_EQ(lines.Text(), sensorscope::testing::ReadTestData("props.txt"));
    EXPECT_EQ(lines.Lines[14],
        "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7"
        "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7");

    sensorscope::ListSensorKinds(lines);
    EXPECT_EQ(lines.Lines.size(), 79U) << "the lines are cleared first";
}

TEST_F(KindListing, SwitchesTheManagerOnOnlyWhereItIsOff)
{
    TStringLines lines;
    sensorscope::ListSensorKinds(lines);
    EXPECT_TRUE(TSensorManager::Current().Active());
    EXPECT_EQ(backend->OpenCalls, 1);
    sensorscope::ListSensorKinds(lines);
    // The second call finds the manager already active, so the backend is not opened again.
    EXPECT_EQ(backend->OpenCalls, 1);
}

TEST_F(KindListing, DoesNotDependOnSensorsPresent)
{
    TStringLines empty;
    sensorscope::ListSensorKinds(empty);
    // The first listing left the manager active; switching it off makes the second one open the
    // backend again, now with a sensor in it.
    TSensorManager::Current().Deactivate();
    backend->Sensors = { MakeSensor(TSensorCategory::Location, 0, "gps") };
    TStringLines withSensor;
    sensorscope::ListSensorKinds(withSensor);
    EXPECT_EQ(empty.Lines, withSensor.Lines);
}

TEST_F(KindListing, AFailingActivationLeavesNoLines)
{
    backend->OnOpen = [] { throw ESensorManagerException("the sensor service failed"); };
    TStringLines lines;
    lines.Lines = { "old" };
    EXPECT_THROW(sensorscope::ListSensorKinds(lines), ESensorManagerException);
    // The old line is gone although activation threw, so the clearing has to come before the
    // activation.
    EXPECT_TRUE(lines.Lines.empty());
}

TEST(KindListingNoManager, LeavesNoLines)
{
    InstallFailingAccessor({});
    TStringLines lines;
    EXPECT_THROW(sensorscope::ListSensorKinds(lines), ESensorManagerException);
    EXPECT_TRUE(lines.Lines.empty());
    // There is no fixture here to restore the process-wide manager, so the test does it itself.
    UninstallTestBackend();
}

// Property lists longer than any of the framework's, and one with an empty name.
TEST_F(KindListing, CutsLongListsAndEndsAtAnEmptyName)
{
    // Thirty names, four more than the 26 that the listing writes for one class.
    static const std::vector<std::string_view> many(30, "P");
    static const std::array<std::string_view, 3> holed { "A", "", "C" };
    static const TEnumInfo manyInfo { "TProperty", many };
    static const TEnumInfo holedInfo { "TProperty", holed };
    static const TSensorClass longClass { "TLong", nullptr, TSensorCategory::Light, nullptr,
        &manyInfo };
    static const TSensorClass holedClass { "THoled", nullptr, TSensorCategory::Light, nullptr,
        &holedInfo };
    const std::array<const TSensorClass*, 2> table { &longClass, &holedClass };

    TStringLines lines;
    sensorscope::ListSensorKinds(lines, table);
    std::vector<std::string> expected { "ClassName: TLong" };
    // Only indices 0 to 25 are written, and a list cut there gets no separator.
    expected.insert(expected.end(), 26, "  P");
    // The empty name at index 1 ends the list as its real end would: the separator follows and "C"
    // is never reached.
    expected.insert(
        expected.end(), { "ClassName: THoled", "  A", std::string(sensorscope::SeparatorLine) });
    EXPECT_THAT(lines.Lines, ElementsAreArray(expected));
}

// The position of each line equals the category's ordinal, which under() relies on when it indexes
// this list.
std::vector<std::string> categoryLines()
{
    return { "0 - Location", "1 - Environmental", "2 - Motion", "3 - Orientation", "4 - Mechanical",
        "5 - Electrical", "6 - Biometric", "7 - Light", "8 - Scanner" };
}

// A location sensor takes 15 lines: its type, the 13 property names and the closing arrow line.
std::vector<std::string> locationBlock(const std::string& type)
{
    std::vector<std::string> block { type };
    for (std::string_view p : TypeInfo<TCustomLocationSensor::TProperty>().Values)
        block.push_back("  ..." + std::string(p));
    block.push_back(" -> " + type);
    return block;
}

// Inserts `lines` after the category line of `category`.
void under(std::vector<std::string>& listing, int category, const std::vector<std::string>& lines)
{
    // The category line must be present in `listing`, since the search below starts one past it.
    const auto at = std::find(
        listing.begin(), listing.end(), categoryLines()[static_cast<std::size_t>(category)]);
    // Finds the next category line, or the end for category 8. Inserting before it puts new lines
    // after those already there, so repeated calls for one category keep their order. Sensor lines
    // start with a space or a letter and never match.
    auto next = std::find_if(at + 1, listing.end(), [](const std::string& l) {
        return !l.empty() && l[0] >= '0' && l[0] <= '8' && l[1] == ' ';
    });
    listing.insert(next, lines.begin(), lines.end());
}

// Sensors and Expected are functions, so both lists are built while the test runs and not when the
// suite is registered.
struct CategoryCase {
    const char* Name;
    std::function<TSensorArray()> Sensors;
    std::function<std::vector<std::string>()> Expected;
};

void PrintTo(const CategoryCase& c, std::ostream* os)
{
    *os << c.Name;
}

class CategoryListing : public sensorscope::testing::TestBackendFixture,
                        public ::testing::WithParamInterface<CategoryCase> { };

TEST_P(CategoryListing, ListsWhatTheManagerKnows)
{
    backend->Sensors = GetParam().Sensors();
    // ListSensorCategories does not activate the manager, so the sensors set above must be loaded
    // here.
    TSensorManager::Current().Activate();
    TStringLines lines;
    lines.Lines = { "old" };
    sensorscope::ListSensorCategories(lines);
    EXPECT_THAT(lines.Lines, ElementsAreArray(GetParam().Expected()));
}

// The last argument turns Name into the test's suffix, so each Name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, CategoryListing,
    ::testing::Values(CategoryCase { "NoSensors", [] { return TSensorArray {}; }, categoryLines },
        CategoryCase { "GpsAndAmbientLight",
            [] {
                return TSensorArray { MakeSensor(TSensorCategory::Location, 0),
                    MakeSensor(TSensorCategory::Light, 0) };
            },
            [] {
                auto l = categoryLines();
                under(l, 0, locationBlock("GPS"));
                under(l, 7, { " -> AmbientLight" });
                return l;
            } },
        CategoryCase { "OneOfEachKindInCategoryOrder",
            [] {
                TSensorArray s;
                // The sensors are added from category 8 down to 0, which shows that the listing
                // sorts by category. Ordinal 1 is used throughout except for light, whose only
                // type is ordinal 0.
                for (int c = SensorCategoryCount - 1; c >= 0; --c)
                    s.push_back(MakeSensor(static_cast<TSensorCategory>(c), c == 7 ? 0 : 1));
                return s;
            },
            [] {
                auto l = categoryLines();
                under(l, 0, locationBlock("Static"));
                under(l, 1, { " -> AtmosphericPressure" });
                under(l, 2, { " -> Accelerometer2D" });
                under(l, 3, { " -> Compass2D" });
                // Mechanical comes before electrical here, by ordinal; the kind table has the two
                // the other way round.
                under(l, 4, { " -> BooleanSwitchArray" });
                under(l, 5, { " -> Current" });
                under(l, 6, { " -> HumanProximity" });
                under(l, 7, { " -> AmbientLight" });
                under(l, 8, { " -> Barcode" });
                return l;
            } },
        CategoryCase { "UnknownTypes",
            [] {
                return TSensorArray { MakeSensor(TSensorCategory::Location, UnknownSensorType),
                    MakeSensor(TSensorCategory::Motion, UnknownSensorType) };
            },
            [] {
                auto l = categoryLines();
                // The location properties are listed even when the type is unknown.
                under(l, 0, locationBlock("Unknown"));
                under(l, 2, { " -> Unknown" });
                return l;
            } },
        CategoryCase { "SensorOfNoKind",
            [] {
                return TSensorArray { std::make_shared<TUnkindSensor>(
                    TSensorCategory::Scanner, TSensorInit {}) };
            },
            [] {
                auto l = categoryLines();
                // A sensor whose class belongs to no kind is still listed under its category, with
                // an empty type name after the arrow.
                under(l, 8, { " -> " });
                return l;
            } },
        CategoryCase { "TwoInOneCategoryKeepTheirOrder",
            [] {
                // Type ordinals 6 and 0: the expected order is the backend's, not that of the
                // ordinals.
                return TSensorArray { MakeSensor(TSensorCategory::Electrical, 6),
                    MakeSensor(TSensorCategory::Electrical, 0) };
            },
            [] {
                auto l = categoryLines();
                under(l, 5, { " -> Potentiometer", " -> Voltage" });
                return l;
            } }),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(KindListing, CategoryListingDoesNotSwitchTheManagerOn)
{
    backend->Sensors = { MakeSensor(TSensorCategory::Light, 0) };
    TStringLines lines;
    sensorscope::ListSensorCategories(lines);
    // The manager was never activated, so the light sensor is unknown to it and only the category
    // lines appear.
    EXPECT_EQ(lines.Lines, categoryLines());
    EXPECT_FALSE(TSensorManager::Current().Active());
}

TEST_F(KindListing, CategoryListingKeepsTheLinesBeforeAFailure)
{
    backend->Sensors
        = { MakeSensor(TSensorCategory::Location, 0), MakeSensor(TSensorCategory::Motion, 2) };
    TSensorManager::Current().Activate();
    int polls = 0;
    backend->OnPoll = [&polls] {
        // Set after Activate, so the count covers the listing alone. The third poll belongs to the
        // third category, motion, whose line is already written when the poll throws.
        if (++polls == 3)
            throw std::runtime_error("device went away");
    };
    TStringLines lines;
    EXPECT_THROW(sensorscope::ListSensorCategories(lines), std::runtime_error);
    std::vector<std::string> expected { "0 - Location" };
    const auto block = locationBlock("GPS");
    expected.insert(expected.end(), block.begin(), block.end());
    expected.insert(expected.end(), { "1 - Environmental", "2 - Motion" });
    EXPECT_EQ(lines.Lines, expected);
}

TEST(CategoryListingNoManager, KeepsOnlyTheFirstCategoryLine)
{
    InstallFailingAccessor({});
    TStringLines lines;
    EXPECT_THROW(sensorscope::ListSensorCategories(lines), ESensorManagerException);
    // The first category line is written before the manager is asked for, so it survives the
    // failure.
    EXPECT_EQ(lines.Lines, std::vector<std::string> { "0 - Location" });
    UninstallTestBackend();
}

} // namespace
