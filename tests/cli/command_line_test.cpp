// The command line: exit codes and one-line failures, usage, version and help, and colour.
#include "cli_fixture.h"

#include <gmock/gmock.h>

using namespace sensorscope::testing;
using ::testing::HasSubstr;

namespace {

// Tests without a parameter need a fixture of their own, because GetParam() may only be called
// from a TEST_P body.
class CommandLine : public Cli { };

// The parameter is one whole argument list, so a new bad command line needs only another entry in
// the table below.
class BadUsage : public Cli, public ::testing::WithParamInterface<std::vector<std::string>> { };

TEST_P(BadUsage, ExitsWithTwoAndAShortUsage)
{
    EXPECT_EQ(run(GetParam()), ExitUsage);
    EXPECT_EQ(out, "");
    EXPECT_THAT(err, HasSubstr("Usage: sensorscope-cli"));
    EXPECT_LE(lineCount(err), 4U);
    // Exit code and text alone would not show a backend that was opened before the arguments were
    // rejected, so the open count is checked too.
    EXPECT_EQ(backend->OpenCalls, 0) << "nothing is started on bad usage";
}

// The interval cases sit at or beyond the limits: 0 and -1 below, 3601 above. "nan" needs its own
// case because it compares false with both bounds, so a plain "too small or too large" test would
// let it through.
INSTANTIATE_TEST_SUITE_P(Cases, BadUsage,
    ::testing::Values(std::vector<std::string> {}, std::vector<std::string> { "frobnicate" },
        std::vector<std::string> { "--frobnicate" }, std::vector<std::string> { "list", "--xml" },
        std::vector<std::string> { "props", "extra" },
        std::vector<std::string> { "show", "--category", "Nowhere" },
        std::vector<std::string> { "show", "--all", "some:id" },
        std::vector<std::string> { "watch", "--interval", "0" },
        std::vector<std::string> { "watch", "--interval", "-1" },
        std::vector<std::string> { "watch", "--interval", "nan" },
        std::vector<std::string> { "watch", "--interval", "3601" },
        std::vector<std::string> { "watch", "--interval", "soon" },
        std::vector<std::string> { "watch", "--count", "0" },
        std::vector<std::string> { "watch", "--count", "-2" },
        std::vector<std::string> { "watch", "--csv" }));

struct FailureCase {
    const char* Why;
    std::function<void(TTestBackendState&)> Break;
};

// Combine pairs the two halves of the tuple: three failures times five commands gives fifteen
// tests, each with its own fixture.
class ManagerFailure
    : public Cli,
      public ::testing::WithParamInterface<std::tuple<FailureCase, std::vector<std::string>>> { };

TEST_P(ManagerFailure, ExitsWithOneAndOneLineOnStderr)
{
    const auto& [failure, args] = GetParam();
    // The hooks fire while the command runs, so they have to be in place before run().
    failure.Break(*backend);
    EXPECT_EQ(run(args), ExitFailure);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lineCount(err), 1U) << err;
    // With a start position of 0, rfind can only match at the very beginning: it returns 0 if the
    // line starts with the prefix and npos otherwise.
    EXPECT_EQ(err.rfind("sensorscope-cli: ", 0), 0U) << err;
    EXPECT_THAT(err, HasSubstr("sensor"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerFailure,
    ::testing::Combine(
        ::testing::Values(
            FailureCase { "no manager", [](TTestBackendState&) { InstallFailingAccessor({}); } },
            FailureCase { "activation fails",
                [](TTestBackendState& state) {
                    // The line break inside the message is deliberate: the text must still reach
                    // stderr as a single line, which the lineCount check verifies.
                    state.OnOpen
                        = [] { throw ESensorManagerException("the iio source failed\nbadly"); };
                } },
            FailureCase { "listing fails",
                [](TTestBackendState& state) {
                    // OnOpen is left alone here, so the error comes from polling rather than from
                    // opening.
                    state.OnPoll = [] { throw ESensorManagerException("udev went away"); };
                } }),
        ::testing::Values(std::vector<std::string> { "categories" },
            std::vector<std::string> { "list" }, std::vector<std::string> { "list", "--json" },
            std::vector<std::string> { "show", "--all" },
            std::vector<std::string> { "watch", "--count", "1" })));

TEST_F(CommandLine, PropsFailsWithOneLineWhenTheManagerCannotStart)
{
    backend->OnOpen
        = [] { throw ESensorManagerException("No SensorManager implementation found"); };
    EXPECT_EQ(run({ "props" }), ExitFailure);
    EXPECT_EQ(out, "");
    // The whole line is compared: program name, what was being attempted, then the exception's own
    // text.
    EXPECT_EQ(err,
        "sensorscope-cli: cannot switch the sensor manager on: No SensorManager implementation "
        "found\n");
}

TEST_F(CommandLine, OutputThatCannotBeWrittenIsAFailure)
{
    addTwoSensors();
    // The sensors give the command something to print, and the failed flush alone must turn the
    // result into ExitFailure.
    io.Flush = [] { return false; };
    EXPECT_EQ(run({ "list" }), ExitFailure);
    EXPECT_EQ(err, "sensorscope-cli: cannot write to standard output\n");
}

TEST_F(CommandLine, VersionIsTheProjectVersion)
{
    EXPECT_EQ(run({ "--version" }), ExitSuccess);
    // The macro has to expand to a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(out, "sensorscope-cli " SENSORSCOPE_PROJECT_VERSION "\n");
    EXPECT_EQ(backend->OpenCalls, 0);
}

TEST_F(CommandLine, HelpNamesEverySubcommand)
{
    EXPECT_EQ(run({ "--help" }), ExitSuccess);
    // The spaces around each name tie the match to an indented entry, such as "  list ", so the
    // word inside a sentence does not count.
    for (const char* name : { "props", "categories", "list", "show", "watch" })
        EXPECT_THAT(out, HasSubstr(std::string("  ") + name + " "));
    // Drops the general help, so the option names below must come from the watch help.
    out.clear();
    EXPECT_EQ(run({ "watch", "--help" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr("--interval"));
    EXPECT_THAT(out, HasSubstr("--csv"));
}

struct ColourCase {
    bool Terminal;
    // An optional keeps "not set" apart from "set to some text".
    std::optional<std::string> NoColor;
    bool Coloured;
};

class Colour : public Cli, public ::testing::WithParamInterface<ColourCase> { };

TEST_P(Colour, OnlyOnATerminalAndNotWithNoColor)
{
    addTwoSensors();
    io.StdoutIsTerminal = GetParam().Terminal;
    io.NoColor = GetParam().NoColor;
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    // Colour sequences start with the escape character, so finding one anywhere in the output
    // counts as coloured.
    EXPECT_EQ(out.find('\x1b') != std::string::npos, GetParam().Coloured);
}

INSTANTIATE_TEST_SUITE_P(Cases, Colour,
    ::testing::Values(ColourCase { false, std::nullopt, false },
        ColourCase { true, std::nullopt, true }, ColourCase { true, "1", false },
        ColourCase { true, "", true }, ColourCase { false, "", false }));

} // namespace
