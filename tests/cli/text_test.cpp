// Text for people: cells cut to the width they take on screen.
#include "text.h"

#include <gtest/gtest.h>

using namespace sensorscope::cli;

namespace {

struct FitCase {
    std::string Text;
    std::size_t Width;
    std::string Fitted;
};

class FitWidthOf : public ::testing::TestWithParam<FitCase> { };

TEST_P(FitWidthOf, CutsByCharactersOnScreen)
{
    EXPECT_EQ(FitWidth(GetParam().Text, GetParam().Width), GetParam().Fitted);
    EXPECT_LE(DisplayWidth(FitWidth(GetParam().Text, GetParam().Width)), GetParam().Width);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitWidthOf,
    ::testing::Values(FitCase { "abcdef", 6, "abcdef" }, FitCase { "abcdefg", 6, "abcde\u2026" },
        FitCase { "ééééééé", 4, "ééé\u2026" },
        FitCase { "\x1b[1mabcdefg\x1b[0m", 4, "\x1b[1mabc\u2026\x1b[0m" }));

} // namespace

namespace {

struct WrapCase {
    std::string Text;
    std::size_t Width;
    std::vector<std::string> Lines;
};

class WrapTextOf : public ::testing::TestWithParam<WrapCase> { };

TEST_P(WrapTextOf, BreaksAtSpacesWithinTheWidthOnScreen)
{
    const std::vector<std::string> lines = WrapText(GetParam().Text, GetParam().Width);
    EXPECT_EQ(lines, GetParam().Lines);
    for (const std::string& line : lines)
        EXPECT_LE(DisplayWidth(line), GetParam().Width) << line;
}

INSTANTIATE_TEST_SUITE_P(Cases, WrapTextOf,
    ::testing::Values(WrapCase { "", 10, {} }, WrapCase { "short", 10, { "short" } },
        WrapCase { "Lid Switch SwitchState: (unavailable: no system bus; no ACPI lid state)", 30,
            { "Lid Switch SwitchState:", "(unavailable: no system bus;", "no ACPI lid state)" } },
        WrapCase { "a wordthatistoolong b", 6, { "a", "wordth", "atisto", "olong", "b" } },
        WrapCase { "°C °C °C", 5, { "°C °C", "°C" } }));

} // namespace

namespace {

struct NearCase {
    std::string Word;
    std::vector<std::string_view> Candidates;
    std::string Nearest; // empty: none near enough
};

class NearestOf : public ::testing::TestWithParam<NearCase> { };

TEST_P(NearestOf, IsASlipOfTheKeysAwayOrNone)
{
    EXPECT_EQ(Nearest(GetParam().Word, GetParam().Candidates), GetParam().Nearest);
}

const std::vector<std::string_view> commands { "props", "categories", "list", "show", "watch",
    "metrics", "serve" };

INSTANTIATE_TEST_SUITE_P(Cases, NearestOf,
    ::testing::Values(NearCase { "shwo", commands, "show" }, NearCase { "lsit", commands, "list" },
        NearCase { "SHOW", commands, "show" }, NearCase { "wacth", commands, "watch" },
        NearCase { "frobnicate", commands, "" }, NearCase { "", commands, "" },
        NearCase {
            "nct6795-isa-0290", { "coretemp-isa-0000", "nct6798-isa-0290" }, "nct6798-isa-0290" },
        NearCase { "in9", { "in0", "in1" }, "in0" }, NearCase { "x", {}, "" }));

TEST(EditDistance, CountsASwapAsOneEdit)
{
    EXPECT_EQ(EditDistance("show", "show"), 0U);
    EXPECT_EQ(EditDistance("shwo", "show"), 1U);
    EXPECT_EQ(EditDistance("", "abc"), 3U);
    EXPECT_EQ(EditDistance("kitten", "sitting"), 3U);
}

} // namespace
