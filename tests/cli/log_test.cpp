// The exporter's log lines, as logfmt and JSON readers take them.
#include "log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace sensorscope::cli;

namespace {
// Checks log lines by calling Line with a fixed time and comparing its text, and the level filter
// by collecting what reaches the sink. The time is 1767225600123 ms after the Unix epoch, so the
// lines must carry 2026-01-01T00:00:00.123Z, milliseconds included.
const auto At = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123));

TEST(Log, LogfmtQuotesWhatGoLogfmtQuotes)
{
    const TLog log(TLogLevel::Info, TLogFormat::Logfmt, [](std::string_view) { return true; });
    EXPECT_EQ(log.Line(At, TLogLevel::Info, "Listening on",
                  { { "address", "[::]:10109" }, { "tls", "false" } }),
        "ts=2026-01-01T00:00:00.123Z level=info msg=\"Listening on\" address=[::]:10109 "
        "tls=false\n");
    // An equals sign, an empty value, quotes and a newline each force quoting, and the newline is
    // escaped so that the record stays on one line.
    EXPECT_EQ(log.Line(At, TLogLevel::Warn, "a=b", { { "file", "" }, { "why", "say \"no\"\n" } }),
        "ts=2026-01-01T00:00:00.123Z level=warn msg=\"a=b\" file=\"\" why=\"say \\\"no\\\"\\n\"\n");
    EXPECT_EQ(log.Line(At, TLogLevel::Error, std::string("bell\x07", 5), {}),
        "ts=2026-01-01T00:00:00.123Z level=error msg=\"bell\\u0007\"\n");
}

TEST(Log, JsonIsOneObjectPerLineEvenForBadUtf8)
{
    const TLog log(TLogLevel::Info, TLogFormat::Json, [](std::string_view) { return true; });
    // The byte 0xff cannot occur in valid UTF-8, yet the line must still parse as JSON. Only the
    // start of the url is compared below, which leaves open what takes the byte's place.
    const std::string line
        = log.Line(At, TLogLevel::Info, "Serving metrics", { { "url", "http://h:1/\xff" } });
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto event = nlohmann::json::parse(line);
    EXPECT_EQ(event["ts"], "2026-01-01T00:00:00.123Z");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["msg"], "Serving metrics");
    EXPECT_THAT(event["url"].get<std::string>(), ::testing::StartsWith("http://h:1/"));
}

TEST(Log, WritesOnlyFromItsLevelUp)
{
    std::vector<std::string> lines;
    // Copies each line, since a view need not outlive the call.
    const TLog log(TLogLevel::Warn, TLogFormat::Logfmt, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    log.Debug("d");
    log.Info("i");
    log.Warn("w");
    log.Error("e");
    // The threshold itself passes: Warn and Error arrive, Debug and Info do not.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("level=warn msg=w"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr("level=error msg=e"));
}

TEST(Log, NamesAreNodeExportersOnly)
{
    EXPECT_EQ(LogLevelNamed("warn"), TLogLevel::Warn);
    EXPECT_EQ(LogLevelNamed("warning"), std::nullopt);
    EXPECT_EQ(LogFormatNamed("json"), TLogFormat::Json);
    EXPECT_EQ(LogFormatNamed("text"), std::nullopt);
}
} // namespace
