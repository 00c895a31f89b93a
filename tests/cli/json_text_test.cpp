// JSON written straight into a string gives the bytes of the document built as a tree and
// dumped: the live page's reading is written that way, every other JSON output the other.
#include "json.h"
#include "json_text.h"
#include "readings.h"

#include "platform/sensors/testing/test_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;

namespace {

// The expected bytes: no indentation, non-ASCII characters left as UTF-8, and invalid UTF-8
// replaced by U+FFFD. Without the replace handler dump() would throw on cases such as "\xff".
std::string dumped(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(JsonText, StringsAreEscapedAsTheTreesDumpEscapesThem)
{
    // Besides the short escapes and plain control bytes, the table holds each way UTF-8 can be
    // broken that a writer might treat differently: a stray byte, a cut sequence, an overlong
    // form, a surrogate and a code point past U+10FFFF. The NUL case passes its length of 8, since
    // the literal alone would end at "nul".
    const std::string cases[] = {
        "",
        "Temperature",
        "°C",
        "\"quoted\" \\ back",
        std::string("nul\0byte", 8),
        "\b\f\n\r\t\x01\x1f\x7f",
        "emoji \xf0\x9f\x8c\xa1 and \xe2\x80\xae bidi",
        "\xff",
        "bad \xff in the middle \" with a quote",
        "cut \xe2\x82",
        "overlong \xc0\xaf",
        "surrogate \xed\xa0\x80 half",
        "past the range \xf4\x90\x80\x80",
        "\xe2\x82\xac\xe2",
    };
    for (const std::string& text : cases) {
        // The prefix shows that the writer appends and leaves what the string already holds.
        std::string written = "prefix:";
        AppendJsonString(written, text);
        EXPECT_EQ(written, "prefix:" + dumped(nlohmann::ordered_json(text))) << text;
    }
}

TEST(JsonText, NumbersHaveTheTreesDigits)
{
    // NaN and the infinities have no JSON form and are dumped as null, so the writer must do the
    // same. 0.1 + 0.2 needs 17 significant digits to survive a round trip, and -0.0 must keep its
    // sign.
    const double cases[] = { 0.0, -0.0, 1.0, 45.5, -273.15, 0.1 + 0.2, 1e-5, 5.36769e-05, 1e15,
        1e16, 1e20, 123456789012345678.0, std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
    for (const double value : cases) {
        std::string written;
        AppendJsonNumber(written, value);
        EXPECT_EQ(written, dumped(nlohmann::ordered_json(value))) << value;
    }
}

// A sensor with a property, an extra reading and a state, read in every way a reading can
// come out: what the page writes of it against the tree that `show --json` builds.
TEST(JsonText, ADescribedSensorIsTheTreeWithItsReadingsAdded)
{
    TSensorInit init;
    init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
    init.Identity = { "Température \"CPU\"\x01", "maker\xff", "model", "serial", "hwmon:t1" };
    init.Properties
        = { { static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature),
            TUnit::Celsius } };
    init.Extras = { { "lid", TUnit::None, false, TReadingMeaning::OpenClosed } };
    auto sensor = MakeSensor(TSensorCategory::Environmental, std::move(init));
    // Tree and text both start from this one description, so a difference found below comes from
    // how the readings are added.
    const nlohmann::ordered_json description = SensorJson(*sensor);
    const TDescriptionText text = DescriptionText(description);

    // The repeated "max" and "min" names make both ways agree on how a repeated name comes out,
    // not only on distinct ones.
    TReading limited = TReading::Number(97.25);
    limited.Limits = { { "max", 80.0 }, { "crit", 100.0 }, { "max", 85.5 } };
    limited.Alarms = { "crit", std::string(PlainAlarm) };
    limited.LimitErrors = { { "min", "permission denied" }, { "min", "gone" } };
    limited.Source = "computed";
    limited.Resolution = 0.25;
    TReading failed(TReadStatus::NoData);
    failed.Reason = "libsensors: Can't read \"temp1\"";
    TReading word = TReading::Number(1);
    word.Word = "closed";
    TReading textual;
    textual.Status = TReadStatus::Ok;
    textual.IsText = true;
    textual.Text = "line\nbreak \xfe";
    TReading textFailed(TReadStatus::DeviceGone);
    textFailed.IsText = true;
    const TReading cases[]
        = { limited, failed, word, textual, textFailed, TReading::Number(std::nan("")) };

    // Six readings for the property, six for the extra and three line counts give 108
    // combinations, so separators and optional members are tried next to each other in every
    // pairing.
    for (const TReading& property : cases) {
        for (const TReading& extra : cases) {
            for (std::size_t count = 0; count <= 2; ++count) {
                std::vector<TReadingLine> lines = ReadingLines(*sensor);
                // Fatal checks, because the code below indexes both lines and relies on the
                // property coming before the extra.
                ASSERT_EQ(lines.size(), 2U);
                ASSERT_TRUE(lines[1].Extra);
                lines[0].Reading = property;
                lines[1].Reading = extra;
                lines.resize(count); // the rest missed the deadline
                // A fresh copy each round: AddReadingJson writes into the tree, and readings left
                // from one round would spoil the next.
                nlohmann::ordered_json tree = description;
                auto& properties = tree["properties"];
                for (std::size_t i = 0; i < properties.size(); ++i) {
                    // A line cut off by the resize becomes a timed-out reading in the tree, with
                    // its extra flag taken from the description. The writer gets only the shorter
                    // list and the status to use for the rest; at a count of 1, the extra alone is
                    // filled in that way.
                    TReadingLine missing;
                    missing.Extra = properties[i]["extra"].get<bool>();
                    missing.Reading = TReading(TReadStatus::TimedOut);
                    AddReadingJson(properties[i], i < lines.size() ? lines[i] : missing);
                }
                std::string written;
                AppendDescribedSensor(written, text, lines, TReadStatus::TimedOut);
                EXPECT_EQ(written, dumped(tree)) << dumped(tree["properties"]);
            }
        }
    }
}

} // namespace
