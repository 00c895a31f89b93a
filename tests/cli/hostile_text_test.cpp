// Device text that would drive a terminal reaches people escaped, in every writer for them.
#include "cli_fixture.h"

#include <gmock/gmock.h>

using namespace sensorscope::testing;
using ::testing::HasSubstr;

namespace {

// The control characters in `text` that reach a terminal raw: C0 but the line break, DEL, C1
// and the bidirectional controls, each named with its offset.
std::string rawControls(std::string_view text)
{
    std::string found;
    const auto at = [&](std::size_t i, std::string_view what) {
        found.append(what).append(" at ").append(std::to_string(i)).append("; ");
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U;
        };
        if ((byte(0) < 0x20 && byte(0) != '\n') || byte(0) == 0x7F)
            at(i, "C0/DEL");
        else if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
            at(i, "C1");
        else if (byte(0) == 0xE2 && byte(1) == 0x80
            && ((byte(2) >= 0xAA && byte(2) <= 0xAE) || byte(2) == 0x8E || byte(2) == 0x8F))
            at(i, "bidi");
        else if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
            at(i, "bidi isolate");
    }
    return found;
}

struct HostileCase {
    std::string Name;
    std::vector<std::string> Args;
    int Exit;
    std::vector<std::string> Shown; // what must be there, escaped
};

class HostileText : public Cli, public ::testing::WithParamInterface<HostileCase> { };

// A device naming itself with escape sequences, controls, NUL, a right-to-left override and
// bytes that are no UTF-8 in every field of its identity.
TEST_P(HostileText, ReachesPeopleEscapedInEveryTextOutput)
{
    using namespace std::string_literals;
    const auto [sensor, reader]
        = MakeReadSensor(TSensorCategory::Environmental, ord(TEnvironmentalSensorType::Temperature),
            { "Lid\x1b]0;TITLE\a\x1b[2J\x1b[HFAKE: all sensors nominal", "Maker\r\b\b\x7f",
                "Model\u202Etxt.exe", "Serial\0\xC2\x9B"s + "2J\xFF", "gps\x1b[1mid" },
            { { ord(TEnv::Temperature), TUnit::Celsius } });
    reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 20.0 };
    const std::shared_ptr<TCustomSensor> hostile = sensor;
    addTwoSensors();
    backend->Sensors.push_back(hostile);
    // For watch: the sensor is gone at the second refresh and back at the third.
    onSleep = [&](int n) {
        if (n == 1)
            backend->Sensors.pop_back();
        else
            backend->Sensors.push_back(hostile);
        return true;
    };
    io.StdoutIsTerminal = true;
    io.NoColor = "1"; // the tool's own colours aside: tests/cli/terminal.py has them
    EXPECT_EQ(run(GetParam().Args), GetParam().Exit) << err;
    const std::string all = out + err;
    EXPECT_EQ(rawControls(all), "") << all;
    for (const std::string& shown : GetParam().Shown)
        EXPECT_THAT(all, HasSubstr(shown));
}

const std::string escapedName = R"(Lid\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal)";
const std::string escapedId = R"(gps\x1b[1mid)";

INSTANTIATE_TEST_SUITE_P(Writers, HostileText,
    ::testing::Values(HostileCase { "list", { "list" }, ExitSuccess, { escapedName, escapedId } },
        HostileCase {
            "show", { "show", "--all", "--ids" }, ExitSuccess, { escapedName, escapedId } },
        HostileCase { "show_verbose", { "show", "-v", "--all", "--ids" }, ExitSuccess,
            { escapedName, escapedId, R"(Maker\x0d\x08\x08\x7f)", R"(Model\u202etxt.exe)",
                R"(Serial\x00\u009b2J\xff)" } },
        HostileCase { "watch", { "watch", "--count", "3", "--ids" }, ExitSuccess,
            { "- vanished: " + escapedName + " [" + escapedId + "]",
                "+ appeared: " + escapedName + " [" + escapedId + "]" } },
        HostileCase { "unknown_id", { "show", "no\x1b]0;X\asuch\u202Eid" }, ExitFailure,
            { R"("no\x1b]0;X\x07such\u202eid")" } }),
    [](const auto& test) { return test.param.Name; });

} // namespace
