#include "http_request.h"

#include <gtest/gtest.h>

#include <cmath>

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
