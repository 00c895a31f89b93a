// The live view's table without a terminal: what fits a width, how rows are grouped and cut,
// and what the sparkline draws.
#include "live_table.h"
#include "text.h"

#include "platform/sensors/testing/test_backend.h"

#include <gmock/gmock.h>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
using ::testing::HasSubstr;

namespace {

std::uint8_t ord(auto value)
{
    return static_cast<std::uint8_t>(value);
}

// A sensor of its own device, or of `device` with `label` within it.
std::shared_ptr<TCustomSensor> sensor(TSensorCategory category, std::uint8_t type, std::string name,
    std::string id, std::vector<TSensorProperty> properties, std::shared_ptr<TTestReader> reader,
    std::shared_ptr<const TDeviceRecord> device = nullptr, std::string label = {})
{
    TSensorInit init;
    init.SensorType = type;
    init.Identity = { std::move(name), "", "", "", std::move(id) };
    init.Identity.Label = std::move(label);
    init.Properties = std::move(properties);
    init.Reader = std::move(reader);
    init.Device = std::move(device);
    return MakeSensor(category, std::move(init));
}

class LiveTable : public ::testing::Test {
protected:
    using TEnv = TCustomEnvironmentalSensor::TProperty;
    using TElec = TCustomElectricalSensor::TProperty;

    LiveTable()
    {
        volts->Readings[ord(TElec::Voltage)] = TReading::Number(12.38);
        therm->Readings[ord(TEnv::Temperature)] = TReading::Number(41.5, 0.001);
        all = {
            sensor(TSensorCategory::Electrical, ord(TElectricalSensorType::Voltage), "BAT0 voltage",
                "bat0", { { ord(TElec::Voltage), TUnit::Volt } }, volts),
            sensor(TSensorCategory::Environmental, ord(TEnvironmentalSensorType::Temperature),
                "coretemp-isa-0000 Package id 0 " + std::string(120, 'n'), "core0",
                { { ord(TEnv::Temperature), TUnit::Celsius } }, therm),
        };
    }

    TWatchOptions options;
    std::shared_ptr<TTestReader> volts = std::make_shared<TTestReader>();
    std::shared_ptr<TTestReader> therm = std::make_shared<TTestReader>();
    TSensorArray all;
};

class LiveTableWidth : public LiveTable, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(LiveTableWidth, EveryLineFitsUnderAHeadingPerDeviceAndOnlyTooWideHeadingsAreCut)
{
    TLiveTable table(options);
    table.Refresh(all);
    const std::size_t width = GetParam();
    std::vector<TLiveLine> lines = table.Body(width);
    lines.insert(lines.begin(), table.Header(width));
    for (const TLiveLine& line : lines)
        EXPECT_LE(DisplayWidth(line.Text), width) << line.Text;
    // The devices in the machine's order, each row labelled within its device.
    ASSERT_EQ(lines.size(), 5U);
    EXPECT_EQ(lines[1].Text, "BAT0 voltage");
    EXPECT_EQ(lines[1].Style, TLiveStyle::Heading);
    EXPECT_EQ(lines[1].Row, TLiveLine::NoRow);
    EXPECT_THAT(lines[2].Text, HasSubstr("12.38 V"));
    EXPECT_EQ(lines[3].Style, TLiveStyle::Heading);
    EXPECT_THAT(lines[3].Text, HasSubstr("\u2026")) << "a heading wider than the screen";
    EXPECT_THAT(lines[4].Text, ::testing::StartsWith("Temperature "));
    EXPECT_THAT(lines[4].Text, HasSubstr("41.5 °C"));
    EXPECT_THAT(lines[4].Text, ::testing::Not(HasSubstr("\u2026")));
    EXPECT_THAT(table.Detail(lines[4].Row), ::testing::EndsWith("Temperature: 41.5 °C"));
}

INSTANTIATE_TEST_SUITE_P(Widths, LiveTableWidth, ::testing::Values(40U, 80U, 132U));

TEST_F(LiveTable, NarrowWidthsDropTheSparklineThenTheLimitsThenTheStatistics)
{
    TReading bounded = TReading::Number(41.5, 0.001);
    bounded.Limits = { { "max", 80 }, { "max_hyst", 75 }, { "crit", 100 } };
    therm->Readings[ord(TEnv::Temperature)] = bounded;
    TLiveTable table(options);
    table.Refresh(all);
    EXPECT_THAT(table.Header(132).Text, HasSubstr("RECENT"));
    EXPECT_THAT(table.Header(132).Text, HasSubstr("AVERAGE LIMITS"));
    EXPECT_THAT(table.Body(132)[3].Text, HasSubstr(" high = 80 °C, hyst = 75 °C, crit = 100 °C"))
        << "the limits whole, without their parentheses";
    EXPECT_THAT(table.Header(90).Text, ::testing::Not(HasSubstr("RECENT")));
    EXPECT_THAT(table.Header(90).Text, HasSubstr("LIMITS"));
    EXPECT_THAT(table.Header(60).Text, ::testing::Not(HasSubstr("LIMITS")));
    EXPECT_THAT(table.Header(60).Text, HasSubstr("AVERAGE"));
    EXPECT_THAT(table.Header(30).Text, ::testing::Not(HasSubstr("AVERAGE")));
    EXPECT_THAT(table.Header(30).Text, HasSubstr("VALUE"));
}

// A label is cut only once the statistics are gone: names before numbers.
TEST_F(LiveTable, ALongLabelKeepsItsWidthAndTheStatisticsGoFirst)
{
    const std::string label = "Motherboard Auxiliary Temperature 3"; // 35 characters
    all = { sensor(TSensorCategory::Environmental, ord(TEnvironmentalSensorType::Temperature),
        "nct6798-isa-0290 " + label, "/sys/devices/platform/nct6775.656/nct6798:temp3",
        { { ord(TEnv::Temperature), TUnit::Celsius } }, therm,
        MakeDeviceRecord("nct6798-isa-0290", "nct6798-isa-0290", "ISA adapter", "isa"), label) };
    TLiveTable table(options);
    table.Refresh(all);
    EXPECT_EQ(table.Body(60).front().Text, "nct6798-isa-0290");
    for (const std::size_t width : { 60U, 80U, 132U })
        EXPECT_THAT(table.Body(width)[1].Text, ::testing::StartsWith(label + " ")) << width;
    EXPECT_THAT(table.Header(132).Text, HasSubstr("LOWEST"));
    EXPECT_THAT(table.Header(60).Text, ::testing::Not(HasSubstr("LOWEST")));
}

// Not MIN and MAX, nor LOW and HIGH: a chip's limits to people who know `sensors`.
TEST_F(LiveTable, WhatItSawIsHeadedLowestHighestAverage)
{
    TLiveTable table(options);
    table.Refresh(all);
    EXPECT_THAT(
        table.Header(132).Text, ::testing::ContainsRegex("VALUE +LOWEST +HIGHEST +AVERAGE"));
    EXPECT_THAT(
        table.Header(132).Text, ::testing::Not(::testing::ContainsRegex("MIN|MAX|LOW |HIGH |AVG")));
}

TEST_F(LiveTable, StatisticsFollowTheValuesAndStartAgainOnReset)
{
    TLiveTable table(options);
    for (double v : { 40.0, 44.0, 42.0 }) {
        therm->Readings[ord(TEnv::Temperature)] = TReading::Number(v, 0.001);
        table.Refresh(all);
    }
    EXPECT_THAT(table.Body(132)[3].Text, ::testing::ContainsRegex("42 °C +40 °C +44 °C +42 °C"));
    table.ResetStatistics();
    therm->Readings[ord(TEnv::Temperature)] = TReading::Number(43.0, 0.001);
    table.Refresh(all);
    EXPECT_THAT(table.Body(132)[3].Text, ::testing::ContainsRegex("43 °C +43 °C +43 °C +43 °C"));
}

TEST_F(LiveTable, SensorsThatComeAndGoAreNotedAndTheirRowsFollow)
{
    TLiveTable table(options);
    table.Refresh(all);
    EXPECT_TRUE(table.Notes().empty()) << "the first refresh announces nothing";
    const auto gone = all.front();
    all.erase(all.begin());
    table.Refresh(all);
    EXPECT_EQ(table.Notes(), std::vector<std::string> { "- BAT0 voltage went away" });
    EXPECT_EQ(table.RowCount(), 1U);
    all.push_back(gone);
    table.Refresh(all);
    EXPECT_EQ(table.Notes(), std::vector<std::string> { "+ BAT0 voltage appeared" });
    EXPECT_EQ(table.RowCount(), 2U);
    EXPECT_EQ(table.Body(132).back().Style, TLiveStyle::Appeared);
}

TEST_F(LiveTable, DeviceTextIsMadeSafe)
{
    options.ShowIds = true;
    all.push_back(sensor(TSensorCategory::Electrical, ord(TElectricalSensorType::Voltage),
        "evil\x1b]0;owned\a", "id\x1b[2J", { { ord(TElec::Voltage), TUnit::Volt } }, volts));
    TLiveTable table(options);
    table.Refresh(all);
    for (const TLiveLine& line : table.Body(200))
        EXPECT_EQ(line.Text.find('\x1b'), std::string::npos) << line.Text;
    const std::vector<TLiveLine> body = table.Body(200);
    EXPECT_EQ(body[body.size() - 2].Text, "evil\\x1b]0;owned\\x07");
    EXPECT_THAT(body.back().Text, HasSubstr("Voltage [id\\x1b[2J]"));
}

// A row in alarm or fault has a style of its own (bold red where there is colour) and says so
// in a word, which is all there is without colour; a fault shows FAULT instead of a number.
TEST_F(LiveTable, RowsInAlarmOrFaultAreMarked)
{
    TLiveTable table(options);
    table.Refresh(all);
    EXPECT_EQ(table.Body(132)[3].Style, TLiveStyle::Plain);
    TReading hot = TReading::Number(97, 0.001);
    hot.Limits = { { "crit", 95 } };
    hot.Alarms = { "crit" };
    therm->Readings[ord(TEnv::Temperature)] = hot;
    TReading fault = TReading::Failed(TReadStatus::Fault, "the chip reports a sensor fault");
    fault.Limits = { { "max", 15 } };
    volts->Readings[ord(TElec::Voltage)] = fault;
    table.Refresh(all);
    const std::vector<TLiveLine> body = table.Body(132);
    ASSERT_EQ(body.size(), 4U) << "two headings and two rows";
    EXPECT_EQ(body[3].Style, TLiveStyle::Alarm);
    EXPECT_THAT(body[3].Text, HasSubstr("97 °C ALARM "));
    EXPECT_THAT(body[3].Text, HasSubstr(" crit = 95 °C")) << "the limits in their own column";
    for (const std::size_t width : { 30U, 40U, 60U, 80U })
        EXPECT_THAT(table.Body(width)[3].Text, HasSubstr("97 °C ALARM"))
            << "the flag whole at " << width;
    EXPECT_THAT(table.Detail(body[3].Row), HasSubstr("97 °C (crit = 95 °C) ALARM (CRIT)"))
        << "the limits in the selected row's detail";
    EXPECT_EQ(body[1].Style, TLiveStyle::Alarm);
    EXPECT_THAT(body[1].Text, HasSubstr("FAULT"));
    EXPECT_THAT(body[1].Text, ::testing::Not(HasSubstr("V "))) << "no number for a fault";
}

TEST(Sparkline, ScalesTheRecentValuesBetweenTheirExtremes)
{
    const TLiveGlyphs g = TLiveGlyphs::Unicode();
    EXPECT_EQ(Sparkline({ 0, 1, 2, 3, 4, 5, 6, 7 }, 8, g), "▁▂▃▄▅▆▇█");
    EXPECT_EQ(Sparkline({ 0, 1, 2, 3, 4, 5, 6, 7 }, 3, g), "▁▅█") << "the newest, rescaled";
    EXPECT_EQ(Sparkline({ 5, 5, 5 }, 8, g), "▁▁▁");
    EXPECT_EQ(Sparkline({ 1, std::nan(""), 3 }, 8, g), "▁ █");
    EXPECT_EQ(Sparkline({}, 8, g), "");
    EXPECT_EQ(Sparkline({ -2, 2 }, 8, TLiveGlyphs::Ascii()), "_#");
}

TEST(FitText, CutsByCharactersWithAnEllipsis)
{
    EXPECT_EQ(FitText("Température", 20, "…"), "Température");
    EXPECT_EQ(FitText("Température", 11, "…"), "Température");
    EXPECT_EQ(FitText("Température", 6, "…"), "Tempé…");
    EXPECT_EQ(FitText("abc", 1, "…"), "…");
    EXPECT_EQ(FitText("abc", 0, "…"), "");
}

} // namespace
