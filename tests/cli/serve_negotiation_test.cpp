// What the server reads of a request's headers, and the gzip it answers with.
#include "http_request.h"
#include "serve_negotiation.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace sensorscope::cli;

namespace {

struct TAcceptCase {
    std::string_view Accept;
    TExpositionFormat Format;
};

class Negotiation : public ::testing::TestWithParam<TAcceptCase> { };

TEST_P(Negotiation, PicksTheFormatAskedFor)
{
    EXPECT_EQ(NegotiateFormat(GetParam().Accept), GetParam().Format);
}

INSTANTIATE_TEST_SUITE_P(Headers, Negotiation,
    ::testing::Values(TAcceptCase { "", TExpositionFormat::Text },
        TAcceptCase { "*/*", TExpositionFormat::Text },
        TAcceptCase { "application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                      "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
            TExpositionFormat::OpenMetrics },
        TAcceptCase { "Application/OpenMetrics-Text", TExpositionFormat::OpenMetrics },
        TAcceptCase { "text/plain;version=0.0.4;q=1, application/openmetrics-text;q=0.5",
            TExpositionFormat::Text },
        TAcceptCase { "application/openmetrics-text;q=0", TExpositionFormat::Text },
        TAcceptCase { "application/openmetrics-text;q=nonsense", TExpositionFormat::Text }));

TEST(Gzip, FollowsTheQValues)
{
    const auto gzip
        = [](std::string_view header) { return NegotiateCoding(header) == TContentCoding::Gzip; };
    EXPECT_TRUE(gzip("gzip"));
    EXPECT_TRUE(gzip("deflate, gzip;q=0.5"));
    EXPECT_TRUE(gzip("*"));
    EXPECT_FALSE(gzip(""));
    EXPECT_FALSE(gzip("identity"));
    EXPECT_FALSE(gzip("gzip;q=0"));
    EXPECT_FALSE(gzip("*, gzip;q=0"));
}

// Through zlib's own reader: the member is whole and gives back every byte.
TEST(Gzip, GivesAMemberThatReadsBackWhole)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "sensorscope_temperature_celsius{id=\"" + std::to_string(i) + "\"} 41.5\n";
    const std::optional<std::string> packed = Gzip(text);
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size(), text.size() / 4);
    ASSERT_GE(packed->size(), 2U);
    EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1FU) << "the gzip magic";
    EXPECT_EQ(static_cast<unsigned char>((*packed)[1]), 0x8BU);

    z_stream stream {};
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string unpacked(text.size() + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed->data()));
    stream.avail_in = static_cast<uInt>(packed->size());
    stream.next_out = reinterpret_cast<Bytef*>(unpacked.data());
    stream.avail_out = static_cast<uInt>(unpacked.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    unpacked.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(unpacked, text);
    EXPECT_TRUE(Gzip("").has_value()) << "an empty body is a member too";
}

} // namespace
