#include "http_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace sensorscope::cli;

namespace {

struct TCodingCase {
    std::string_view Header;
    std::optional<TContentCoding> Coding;
};

class Coding : public ::testing::TestWithParam<TCodingCase> { };

TEST_P(Coding, FollowsTheQValues)
{
    EXPECT_EQ(NegotiateCoding(GetParam().Header), GetParam().Coding) << GetParam().Header;
}

constexpr auto Gzip = TContentCoding::Gzip;
constexpr auto Identity = TContentCoding::Identity;

INSTANTIATE_TEST_SUITE_P(Headers, Coding,
    ::testing::Values(TCodingCase { "", Identity }, TCodingCase { "gzip", Gzip },
        TCodingCase { "GZIP", Gzip }, TCodingCase { "x-gzip", Gzip },
        TCodingCase { "deflate, gzip;q=0.5", Gzip }, TCodingCase { "*", Gzip },
        TCodingCase { "identity", Identity }, TCodingCase { "deflate", Identity },
        TCodingCase { "gzip;q=0", Identity }, TCodingCase { "*, gzip;q=0", Identity },
        TCodingCase { "gzip;q=0.2, identity;q=0.5", Identity },
        TCodingCase { "identity;q=0", std::nullopt }, TCodingCase { "*;q=0", std::nullopt },
        TCodingCase { "gzip;q=0, identity;q=0", std::nullopt },
        TCodingCase { "deflate, *;q=0", std::nullopt }, TCodingCase { "identity;q=0, gzip", Gzip },
        TCodingCase { "*;q=0, gzip;q=0.1", Gzip }, TCodingCase { "gzip;q=nan", Identity },
        TCodingCase { "gzip;q=1x", Identity }));

struct TTargetCase {
    std::string_view Target;
    std::optional<std::string_view> Path;
};

class Target : public ::testing::TestWithParam<TTargetCase> { };

TEST_P(Target, GivesThePath)
{
    EXPECT_EQ(TargetPath(GetParam().Target), GetParam().Path) << GetParam().Target;
}

INSTANTIATE_TEST_SUITE_P(Targets, Target,
    ::testing::Values(TTargetCase { "/metrics", "/metrics" },
        TTargetCase { "/metrics?a=b", "/metrics" }, TTargetCase { "/", "/" },
        TTargetCase { "http://host/metrics", "/metrics" },
        TTargetCase { "HTTP://host:9100/metrics?x", "/metrics" },
        TTargetCase { "https://[::1]:1/", "/" }, TTargetCase { "http://host", "/" },
        TTargetCase { "http://host?x", "/" }, TTargetCase { "", std::nullopt },
        TTargetCase { "*", std::nullopt }, TTargetCase { "metrics", std::nullopt },
        TTargetCase { "ftp://host/metrics", std::nullopt },
        TTargetCase { "http:///metrics", std::nullopt }));

struct TTimeoutCase {
    std::string_view Header;
    double Seconds;
};

class Timeout : public ::testing::TestWithParam<TTimeoutCase> { };

TEST_P(Timeout, IsClampedBeforeItBecomesADuration)
{
    const double own = 5.0;
    const auto got = std::chrono::duration<double>(ScrapeDeadline(GetParam().Header, own));
    EXPECT_NEAR(got.count(), GetParam().Seconds, 1e-6) << GetParam().Header;
}

INSTANTIATE_TEST_SUITE_P(Headers, Timeout,
    ::testing::Values(TTimeoutCase { "", 5.0 }, TTimeoutCase { "2", 1.8 },
        TTimeoutCase { " 2 ", 1.8 }, TTimeoutCase { "10", 5.0 }, TTimeoutCase { "1.1e10", 5.0 },
        TTimeoutCase { "1e308", 5.0 }, TTimeoutCase { "1e400", 5.0 }, TTimeoutCase { "1e-9", 0.1 },
        TTimeoutCase { "0", 0.1 }, TTimeoutCase { "-1", 5.0 }, TTimeoutCase { "nan", 5.0 },
        TTimeoutCase { "inf", 5.0 }, TTimeoutCase { "-inf", 5.0 }, TTimeoutCase { "abc", 5.0 },
        TTimeoutCase { "2s", 5.0 }));

TEST(Timeout, NeverExceedsAShortOwnTimeout)
{
    EXPECT_EQ(ScrapeDeadline("1e-9", 0.05), std::chrono::milliseconds(50));
}

} // namespace

namespace {

struct TFieldsCase {
    std::string_view What;
    std::vector<THeaderField> Fields;
    bool Taken;
};

class HeaderFields : public ::testing::TestWithParam<TFieldsCase> { };

TEST_P(HeaderFields, AreReadAsGoReadsThem)
{
    EXPECT_EQ(!HeaderFieldsProblem(GetParam().Fields).has_value(), GetParam().Taken)
        << GetParam().What;
}

using F = THeaderField;
INSTANTIATE_TEST_SUITE_P(Cases, HeaderFields,
    ::testing::Values(TFieldsCase { "plain", { F { "Host", "x" }, F { "Accept", "*/*" } }, true },
        TFieldsCase { "none", {}, true }, TFieldsCase { "tab", { F { "X", "a\tb" } }, true },
        TFieldsCase { "UTF-8", { F { "X", "\xc3\xa9" } }, true },
        TFieldsCase { "an empty value", { F { "X", "" } }, true },
        TFieldsCase { "Content-Length with spaces", { F { "Content-Length", "5 " } }, true },
        TFieldsCase { "space before the colon", { F { "Host ", "y" } }, false },
        TFieldsCase { "tab before the colon", { F { "Host\t", "y" } }, false },
        TFieldsCase { "empty name", { F { "", "y" } }, false },
        TFieldsCase { "CR in a name", { F { "X\rY", "y" } }, false },
        TFieldsCase { "bare CR", { F { "X", "a\rb" } }, false },
        TFieldsCase { "NUL", { F { "X", std::string_view("a\0b", 3) } }, false },
        TFieldsCase { "ESC", { F { "X", "\x1b[0m" } }, false },
        TFieldsCase { "DEL", { F { "X", "\x7f" } }, false },
        TFieldsCase { "two Hosts", { F { "Host", "x" }, F { "host", "x" } }, false },
        TFieldsCase { "two Content-Lengths",
            { F { "Content-Length", "0" }, F { "Content-Length", "0" } }, false },
        TFieldsCase { "Content-Length -1", { F { "Content-Length", "-1" } }, false },
        TFieldsCase { "Content-Length +0", { F { "content-length", "+0" } }, false },
        TFieldsCase { "Content-Length list", { F { "Content-Length", "0, 5" } }, false },
        TFieldsCase { "Content-Length empty", { F { "Content-Length", "" } }, false },
        TFieldsCase {
            "Content-Length too long", { F { "Content-Length", "1234567890123456789" } }, false }));

TEST(ContentLength, IsOneDecimalNumber)
{
    EXPECT_EQ(ContentLength("0"), 0U);
    EXPECT_EQ(ContentLength(" 42\t"), 42U);
    EXPECT_EQ(ContentLength("007"), 7U);
    EXPECT_EQ(ContentLength("1e3"), std::nullopt);
    EXPECT_EQ(ContentLength("0x10"), std::nullopt);
    EXPECT_EQ(ContentLength("5 5"), std::nullopt);
}

TEST(TargetControl, FindsControlBytesAndEscapedNuls)
{
    EXPECT_FALSE(TargetHasControl("/metrics?a=%41&b=%20"));
    EXPECT_FALSE(TargetHasControl("/%C3%A9"));
    EXPECT_TRUE(TargetHasControl("/metrics\x01"));
    EXPECT_TRUE(TargetHasControl("/metrics\x7f"));
    EXPECT_TRUE(TargetHasControl("/metrics?a=%00"));
    EXPECT_TRUE(TargetHasControl("/%00"));
    EXPECT_FALSE(TargetHasControl("/%0"));
}

} // namespace
