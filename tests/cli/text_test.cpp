// Text for people: cells cut to the width they take on screen.
#include "cli/text.h"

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
