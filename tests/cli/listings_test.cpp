// props, categories and list: the window's listings byte for byte, the JSON, and the identity
// each looks up.
#include "cli_fixture.h"

#include "text.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace sensorscope::testing;
using ::testing::HasSubstr;

namespace {

class Listings : public Cli { };

TEST_F(Listings, PropsIsTheWindowsListingByteForByte)
{
    EXPECT_EQ(run({ "props" }), ExitSuccess);
    EXPECT_EQ(out, sensorscope::testing::ReadTestData("props.txt"));
    EXPECT_EQ(err, "");
}

TEST_F(Listings, CategoriesSwitchesTheManagerOnThenListsEachCategory)
{
    addTwoSensors();
    EXPECT_EQ(run({ "categories" }), ExitSuccess);
    EXPECT_EQ(backend->OpenCalls, 1);
    EXPECT_EQ(out,
        "0 - Location\n1 - Environmental\n -> Temperature\n2 - Motion\n -> Unknown\n"
        "3 - Orientation\n4 - Mechanical\n5 - Electrical\n6 - Biometric\n7 - Light\n"
        "8 - Scanner\n");
}

TEST_F(Listings, ListAlignsColumnsByCharactersNotBytes)
{
    addTwoSensors();
    EXPECT_EQ(run({ "list" }), ExitSuccess);
    EXPECT_EQ(out,
        "CATEGORY       TYPE         NAME             UNIQUE ID\n"
        "Environmental  Temperature  Température CPU  hwmon:temp1\n"
        "Motion         Unknown      steps            iio:dev,\"0\"\n");
}

TEST_F(Listings, ListJsonHasTheDocumentedFields)
{
    addTwoSensors();
    backend->Sensors.push_back(
        std::make_shared<TUnkindSensor>(TSensorCategory::Light, TSensorInit {}));
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    const auto json = nlohmann::json::parse(out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 3U);

    const auto& thermo = json[0];
    EXPECT_EQ(thermo["category"], "Environmental");
    EXPECT_EQ(thermo["type"], "Temperature");
    EXPECT_EQ(thermo["class"], "TCustomEnvironmentalSensor");
    EXPECT_EQ(thermo["name"], "Température CPU");
    EXPECT_EQ(thermo["manufacturer"], "Acme");
    EXPECT_EQ(thermo["model"], "T-1000");
    EXPECT_EQ(thermo["serial"], "SN42");
    EXPECT_EQ(thermo["unique_id"], "hwmon:temp1");
    EXPECT_EQ(thermo["properties"],
        nlohmann::json::parse(
            R"([{"name":"Temperature","unit":"°C","extra":false,"role":"value"},{"name":"Humidity","unit":"%","extra":false,"role":"value"}])"));
    EXPECT_FALSE(thermo["properties"][0].contains("value")) << "list reads no values";

    EXPECT_TRUE(json[1]["type"].is_null()) << "type 255";
    EXPECT_EQ(json[1]["unique_id"], "iio:dev,\"0\"");
    EXPECT_EQ(json[1]["properties"], nlohmann::json::array());
    EXPECT_TRUE(json[2]["type"].is_null()) << "a sensor of no kind";
    EXPECT_EQ(json[2]["class"], "TUnkindSensor");
    EXPECT_EQ(json[2]["category"], "Light");
}

// Still a whole document for the script that reads it, and the failure `sensors` reports.
TEST_F(Listings, ListJsonOfNoSensorsIsAnEmptyArrayAndAFailure)
{
    ASSERT_EQ(run({ "list", "--json" }), ExitFailure);
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::array());
    EXPECT_EQ(err, "No sensors found\n");
}

// 5,000 sensors and one whose name is 64 KiB long.
TEST_F(Listings, ListCutsALongNameInsteadOfPaddingEveryRow)
{
    const std::string longName(std::size_t { 64 } * 1024, 'n');
    for (int i = 0; i < 5000; ++i)
        backend->Sensors.push_back(MakeReadSensor(TSensorCategory::Motion, UnknownSensorType,
            Identity("s" + std::to_string(i), "id" + std::to_string(i)))
                                       .Sensor);
    backend->Sensors.push_back(
        MakeReadSensor(TSensorCategory::Motion, UnknownSensorType, Identity(longName, "long"))
            .Sensor);
    ASSERT_EQ(run({ "list" }), ExitSuccess);
    EXPECT_EQ(lineCount(out), 5002U);
    EXPECT_LT(out.size(), std::size_t { 5002 } * 120) << "rows padded to the long name";
    const std::string cut = std::string(MaxColumnWidth - 1, 'n') + "\u2026  long\n";
    EXPECT_THAT(out, HasSubstr("Motion    Unknown  " + cut));

    out.clear();
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out).back()["name"], longName) << "JSON keeps it whole";
}

// Records which sensors had their identity completed.
class TRecordingDetails final : public TIdentityDetails {
public:
    explicit TRecordingDetails(std::vector<std::string>& completed, std::string id)
        : completed_(completed)
        , id_(std::move(id))
    { }
    void Complete(TSensorIdentity& identity) const noexcept override
    {
        completed_.push_back(id_);
        identity.Manufacturer = "Acme";
    }

private:
    std::vector<std::string>& completed_;
    std::string id_;
};

struct TIdentityCase {
    std::vector<std::string> Args;
    std::vector<std::string> Completed; // the sensors whose manufacturer was looked up
};

void PrintTo(const TIdentityCase& c, std::ostream* out)
{
    for (const auto& arg : c.Args)
        *out << arg << ' ';
}

class IdentityOnDemand : public Cli, public ::testing::WithParamInterface<TIdentityCase> { };

// Listings that print no manufacturer, model or serial never look them up; those that do,
// only for the sensors they print.
TEST_P(IdentityOnDemand, OnlyWhatPrintsTheDetailsLooksThemUp)
{
    std::vector<std::string> completed;
    for (const std::string id : { "t:a", "t:b" }) {
        TSensorInit init;
        init.Identity.Name = id;
        init.Identity.UniqueId = id;
        init.IdentityDetails = std::make_shared<TRecordingDetails>(completed, id);
        backend->Sensors.push_back(MakeSensor(TSensorCategory::Environmental, std::move(init)));
    }
    ASSERT_EQ(run(GetParam().Args), ExitSuccess) << err;
    EXPECT_EQ(completed, GetParam().Completed);
    EXPECT_EQ(out.find("Acme") != std::string::npos, !completed.empty()) << out;
}

INSTANTIATE_TEST_SUITE_P(Commands, IdentityOnDemand,
    ::testing::Values(TIdentityCase { { "list" }, {} }, TIdentityCase { { "categories" }, {} },
        TIdentityCase { { "watch", "--count", "1" }, {} },
        TIdentityCase { { "watch", "--count", "1", "t:b" }, {} },
        TIdentityCase { { "list", "--json" }, { "t:a", "t:b" } },
        TIdentityCase { { "show", "--all" }, {} }, TIdentityCase { { "show", "t:b" }, {} },
        TIdentityCase { { "show", "-v", "--all" }, { "t:a", "t:b" } },
        TIdentityCase { { "show", "-v", "t:b" }, { "t:b" } }));

} // namespace
