// What watch's CSV rows are made of: fields quoted where needed, times in UTC.
#include "csv.h"
#include "timestamp.h"

#include <gtest/gtest.h>

using namespace sensorscope::cli;

namespace {

TEST(CsvField, QuotesOnlyWhereNeeded)
{
    EXPECT_EQ(CsvField("iio:device0"), "iio:device0");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvField(""), "");
}

// The state column: what the device says of the reading, the limits an alarm names.
TEST(CsvState, SaysOkAlarmWithItsLimitsOrFault)
{
    using namespace System::Sensors;
    TReading ok = TReading::Number(45);
    EXPECT_EQ(StateText(ok), "ok");
    TReading hot = TReading::Number(97);
    hot.Alarms = { "max", "crit" };
    EXPECT_EQ(StateText(hot), "alarm max crit");
    TReading plain = TReading::Number(1.2);
    plain.Alarms = { std::string(PlainAlarm) };
    EXPECT_EQ(StateText(plain), "alarm");
    EXPECT_EQ(StateText(TReading::Failed(TReadStatus::Fault)), "fault");
    EXPECT_EQ(StateText(TReading::Failed(TReadStatus::PermissionDenied)), "");
}

TEST(IsoTimestamp, IsUtcWithMilliseconds)
{
    using namespace std::chrono;
    EXPECT_EQ(IsoTimestamp(system_clock::time_point {}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTimestamp(system_clock::time_point { milliseconds(951782400999) }),
        "2000-02-29T00:00:00.999Z");
}

} // namespace
