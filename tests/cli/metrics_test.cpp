/*
 * Checks the metrics output from its smallest parts up to the whole command. Pure functions come
 * first: label escaping, unit conversion, header negotiation, and the exposition text written from
 * hand-made scrapes. Then a scrape worker reads fake sensors, some of which hang or are slow, to
 * test deadlines, shared passes and stopping. Last, the command line runs in this process on the
 * same fake sensors and writes to strings, files or refused targets. Tests on the fixture set
 * backend->Sensors before they scrape, and a hanging reader must be released before its thread can
 * end.
 */
#include "../unit/test_support.h"

#include "cli/cli.h"
#include "cli/metrics.h"
#include "cli/scrape_worker.h"

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {
// A sensor as a scrape would hold it, without any backend. Braced initialisers are evaluated from
// left to right, so "chip " + id is built before id is moved from; swapping the two would leave
// the name without its id.
TSampledSensor sampled(
    std::string id, std::vector<TReadingLine> readings, std::string category = "Environmental")
{
    return { "chip " + id, std::move(category), "Temperature", "Acme", "T-1", "", std::move(id),
        std::move(readings), nullptr };
}

TReadingLine number(std::string property, TUnit unit, double value)
{
    TReadingLine line;
    line.Name = std::move(property);
    line.Unit = unit;
    line.Reading = TReading::Number(value);
    return line;
}

// The unit keeps its default, as text is not converted.
TReadingLine text(std::string property, std::string value)
{
    TReadingLine line;
    line.Name = std::move(property);
    line.Reading = TReading::OfText(std::move(value));
    return line;
}

// Both sides are views of literals. In a literal a hex escape takes in every hex digit that
// follows, so the character after one must not be such a digit: "a\x80z" works, "a\x80b" would
// not.
struct TEscapeCase {
    std::string_view Text;
    std::string_view Escaped;
};

class LabelEscape : public ::testing::TestWithParam<TEscapeCase> { };

TEST_P(LabelEscape, IsExactAndValidUtf8)
{
    EXPECT_EQ(EscapeLabelValue(GetParam().Text), GetParam().Escaped);
}

// Only the backslash, the quote and the newline are escaped; a tab or carriage return passes as it
// is. A backslash followed by n gets its backslash doubled and so stays distinct from a real
// newline. In invalid UTF-8 each rejected byte becomes one replacement character, EF BF BD: the
// two bytes of the cut sequence give two, the four past the last code point give four.
INSTANTIATE_TEST_SUITE_P(Texts, LabelEscape,
    ::testing::Values(TEscapeCase { "plain", "plain" },
        TEscapeCase { "say \"hi\"", "say \\\"hi\\\"" }, TEscapeCase { "a\\b", "a\\\\b" },
        TEscapeCase { "\\n", "\\\\n" }, TEscapeCase { "one\ntwo", "one\\ntwo" },
        TEscapeCase { "tab\tcr\r", "tab\tcr\r" }, TEscapeCase { "\xC2\xB5T", "\xC2\xB5T" },
        TEscapeCase { "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1" },
        // A lone continuation byte, a cut sequence, an overlong '/', a surrogate, past U+10FFFF.
        TEscapeCase { "a\x80z", "a\xEF\xBF\xBDz" },
        TEscapeCase { "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xFF\"", "\xEF\xBF\xBD\\\"" }));

struct TUnitCase {
    TUnit Unit;
    std::string_view Property;
    std::string_view Family;
    double Value;
    // Begins after the id's closing quote, with the brace or a further label, and ends with the
    // value. The test adds the newline, so "} 0.83" cannot match a longer number such as
    // 0.8300000000000001.
    std::string_view Tail; // of the series: what follows its id label
};

class UnitFamily : public ::testing::TestWithParam<TUnitCase> { };

// Each value goes through the whole writer, not only the lookup. Examples: 12.4 Wh times 3600 is
// 44640 J, 2.2 Ah times 3600 is 7920 C, 0.1234 kg is 123.4 g, and -0.0232 g times 9.80665 is
// -0.22751428 m/s².
TEST_P(UnitFamily, TakesTheValueToTheFamilysBaseUnit)
{
    const TUnitCase& c = GetParam();
    // The unit alone does not decide the family: Percent is a humidity ratio for "Humidity" but a
    // level ratio for "Capacity", and Degree differs between "Latitude" and "TrueHeading".
    const TMetricFamily& family = FamilyOf(c.Unit, c.Property);
    EXPECT_EQ(family.Name, c.Family);
    // OpenMetrics demands that a family's unit, if it declares one, is the suffix of its name.
    EXPECT_TRUE(family.Unit.empty() || family.Name.ends_with(family.Unit))
        << "the OpenMetrics unit is no suffix of the name";

    TScrape scrape;
    // Maker, model and serial number are empty here; the series expected below carries none of
    // them.
    scrape.Sensors = { { "s", "Motion", "Unknown", {}, {}, {}, "id",
        { number(std::string(c.Property), c.Unit, c.Value) }, nullptr } };
    const std::string out = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(out, HasSubstr(std::string("# TYPE ") + std::string(c.Family) + " gauge\n"));
    EXPECT_THAT(out,
        HasSubstr(std::string(c.Family) + "{name=\"s\",category=\"Motion\",type=\"Unknown\","
            + "property=\"" + std::string(c.Property) + "\",id=\"id\"" + std::string(c.Tail)
            + "\n"));
}

// The base units and families node_exporter's conventions ask for; the values scaled without
// float noise (83 % is 0.83, not 0.8300000000000001).
INSTANTIATE_TEST_SUITE_P(Units, UnitFamily,
    ::testing::Values(TUnitCase { TUnit::Celsius, "Temperature", "sensorscope_temperature_celsius",
                          41.5, "} 41.5" },
        TUnitCase {
            TUnit::Pascal, "Pressure", "sensorscope_pressure_pascals", 100693.36, "} 100693.36" },
        TUnitCase { TUnit::Percent, "Humidity", "sensorscope_humidity_ratio", 83, "} 0.83" },
        TUnitCase { TUnit::Percent, "Capacity", "sensorscope_level_ratio", 55, "} 0.55" },
        TUnitCase { TUnit::StandardGravity, "AccelerationX",
            "sensorscope_acceleration_meters_per_second_squared", -0.0232, "} -0.22751428" },
        TUnitCase { TUnit::DegreePerSecond, "AngleAccelX",
            "sensorscope_angular_velocity_degrees_per_second", 0.12, "} 0.12" },
        TUnitCase { TUnit::DegreePerSecondSquared, "AngularAccelerationX",
            "sensorscope_angular_acceleration_degrees_per_second_squared", 2, "} 2" },
        TUnitCase { TUnit::Microtesla, "HeadingY", "sensorscope_magnetic_field_teslas", 53.6769,
            "} 5.36769e-05" },
        TUnitCase { TUnit::WattHour, "Energy", "sensorscope_energy_joules", 12.4, "} 44640" },
        TUnitCase { TUnit::AmpereHour, "Charge", "sensorscope_charge_coulombs", 2.2, "} 7920" },
        TUnitCase { TUnit::Rpm, "FanSpeed", "sensorscope_fan_speed_rpm", 1200, "} 1200" },
        TUnitCase { TUnit::Kilogram, "Weight", "sensorscope_mass_grams", 0.1234, "} 123.4" },
        TUnitCase { TUnit::Degree, "Latitude", "sensorscope_latitude_degrees", 52.52, "} 52.52" },
        TUnitCase { TUnit::Degree, "TrueHeading", "sensorscope_angle_degrees", 214.7, "} 214.7" },
        TUnitCase { TUnit::Metre, "Altitude", "sensorscope_altitude_meters", 34.5, "} 34.5" },
        TUnitCase { TUnit::Metre, "DistanceX", "sensorscope_distance_meters", 0.25, "} 0.25" },
        TUnitCase { TUnit::None, "SwitchState", "sensorscope_value", 1, "} 1" },
        // A unit without a family of its own keeps its value and says its unit.
        TUnitCase { TUnit::Second, "DgpsDataAge", "sensorscope_value", 3, ",unit=\"s\"} 3" }));

// Accept is the value of the request header of that name; empty stands for a request that states
// no preference.
struct TAcceptCase {
    std::string_view Accept;
    TExpositionFormat Format;
};

class Negotiation : public ::testing::TestWithParam<TAcceptCase> { };

TEST_P(Negotiation, PicksTheFormatAskedFor)
{
    EXPECT_EQ(NegotiateFormat(GetParam().Accept), GetParam().Format);
}

// A missing q counts as 1, so in the long header OpenMetrics wins with 1 against 0.5 for plain
// text, while "q=1" against "q=0.5" goes to text. OpenMetrics has to be asked for by name, in
// upper or lower case: a bare wildcard gets text. A q of 0 refuses the format, and a q that is no
// number does not select it either.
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
    EXPECT_TRUE(AcceptsGzip("gzip"));
    EXPECT_TRUE(AcceptsGzip("deflate, gzip;q=0.5"));
    // A wildcard covers gzip when gzip itself is not named.
    EXPECT_TRUE(AcceptsGzip("*"));
    EXPECT_FALSE(AcceptsGzip(""));
    EXPECT_FALSE(AcceptsGzip("identity"));
    EXPECT_FALSE(AcceptsGzip("gzip;q=0"));
    // The entry that names gzip overrides the wildcard, although it comes after it.
    EXPECT_FALSE(AcceptsGzip("*, gzip;q=0"));
}

TEST(Exposition, WritesEachFamilyWholeAndOnce)
{
    TScrape scrape;
    // The humidity sensor stands between two temperatures on purpose: a writer that went sensor by
    // sensor would split the temperature family in two.
    scrape.Sensors = { sampled("a", { number("Temperature", TUnit::Celsius, 41.5) }),
        sampled("b", { number("Humidity", TUnit::Percent, 55) }),
        sampled("c", { number("Temperature", TUnit::Celsius, 30) }),
        // The same id again: its series would repeat those of the first.
        sampled("a", { number("Temperature", TUnit::Celsius, 99) }) };
    scrape.ReadErrors[DeadlineExceeded] = 3;
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    // The first and the last occurrence are at the same place when the header is written once.
    EXPECT_EQ(out.find("# TYPE sensorscope_temperature_celsius gauge"),
        out.rfind("# TYPE sensorscope_temperature_celsius gauge"));
    const std::size_t a = out.find("sensorscope_temperature_celsius{name=\"chip a\"");
    const std::size_t c = out.find("sensorscope_temperature_celsius{name=\"chip c\"");
    const std::size_t humidity = out.find("sensorscope_humidity_ratio{");
    // A series that is not found gives npos, the largest size. This check catches a missing a, and
    // c < humidity fails for a missing c; a missing humidity series is caught by the search for
    // its value below.
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, c);
    EXPECT_LT(c, humidity) << "a family is interleaved with another";
    EXPECT_THAT(out, HasSubstr(",property=\"Temperature\",id=\"a\"} 41.5\n"));
    EXPECT_THAT(out, HasSubstr(",property=\"Humidity\",id=\"b\"} 0.55\n"));
    // Of two sensors with one id the first is kept. Two samples with identical labels would make
    // the exposition invalid.
    EXPECT_THAT(out, Not(HasSubstr(" 99\n")));
    // The empty serial number is still written as a label, so the info series has the same set of
    // labels for a sensor without one.
    EXPECT_THAT(out,
        HasSubstr("sensorscope_sensor_info{name=\"chip a\",category=\"Environmental\","
                  "type=\"Temperature\",id=\"a\",manufacturer=\"Acme\",model=\"T-1\","
                  "serial=\"\"} 1\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_read_errors_total counter\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_read_errors_total{reason=\"deadline_exceeded\"} 3\n"));
    // The end marker and the unit lines belong to OpenMetrics; the text format must have neither.
    EXPECT_THAT(out, Not(HasSubstr("# EOF")));
    EXPECT_THAT(out, Not(HasSubstr("# UNIT")));
}

TEST(Exposition, OpenMetricsNamesFamiliesWithoutSuffixesAndEnds)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a", { number("Temperature", TUnit::Celsius, 20) }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(out, HasSubstr("# UNIT sensorscope_temperature_celsius celsius\n"));
    // In OpenMetrics the family is declared without the suffix and its sample carries it:
    // "sensorscope_read_errors" is declared, "sensorscope_read_errors_total" is sampled. In the
    // text format both have the full name.
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_read_errors counter\n"));
    // No error was put into the scrape, yet the reason appears with 0, so a rate over the counter
    // has a starting point before the first failure. The leading newline ties the match to the
    // start of a line.
    EXPECT_THAT(out, HasSubstr("\nsensorscope_read_errors_total{reason=\"unavailable\"} 0\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_sensor info\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_build info\nsensorscope_build_info{version="));
    // The marker must be the very last line; a reader takes an exposition without it as cut short.
    EXPECT_TRUE(out.ends_with("\n# EOF\n"));
}

TEST(Exposition, TextReadingsAreInfoLabelsButScannedCodesAreLeftOut)
{
    TScrape scrape;
    // The state of a battery is wanted as a label, but each scanned code would open a new series
    // and disclose what was scanned. The third sensor has a text far longer than a label should
    // be.
    scrape.Sensors = { sampled("bat", { text("Status", "Charging") }, "Electrical"),
        sampled("scan", { text("BarcodeData", "4006381333931") }, "Scanner"),
        sampled("long", { text("Address1", std::string(5000, 'x') + "\xC3\xA9") }, "Location") };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out, HasSubstr(",property=\"Status\",id=\"bat\",text=\"Charging\"} 1\n"));
    EXPECT_THAT(out, Not(HasSubstr("4006381333931")));
    // Of the 5002 bytes exactly 1024 are kept; the closing quote right behind them in the expected
    // text proves the cut.
    EXPECT_THAT(out, HasSubstr("text=\"" + std::string(1024, 'x') + "\"} 1\n"));
}

TEST(Exposition, FailedReadingsGiveNoSeries)
{
    TScrape scrape;
    TReadingLine gone = number("Temperature", TUnit::Celsius, 0);
    // The reading still holds the number 0, so only its status tells that it is not a measurement.
    // Without regard to the status a lost device would be reported as 0 degrees.
    gone.Reading.Status = TReadStatus::DeviceGone;
    scrape.Sensors = { sampled("a", { gone }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_temperature_celsius")));
    // The sensor itself stays visible through its info series although it has no value.
    EXPECT_THAT(out, HasSubstr("sensorscope_sensor_info{name=\"chip a\""));
}

// A reader whose reads block until the test lets them go, as a hung device does.
class THangingReader : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so Release can take it while a read hangs. The predicate
        // guards against spurious wakeups and lets a read that starts after the release return at
        // once.
        changed.wait(lock, [this] { return released; });
        return TReading::Number(1.0);
    }
    // Lasts for good: reads already waiting and all later ones return 1.0. A test has to call it
    // before it expects a thread stuck in Read to end.
    void Release() const
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The members are mutable because Read is const, and the sensor holds its reader as a pointer
    // to const.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool entered = false;
    mutable bool released = false;
};

// Adds builders for environmental sensors to the backend fixture. Tests assign what they build to
// backend->Sensors, which is what the worker's scrapes then find.
class Worker : public sensorscope::testing::TestBackendFixture {
protected:
    // A sensor whose reader has its answer stored under the number of the Temperature property,
    // the same number that sensorWith declares.
    std::shared_ptr<TCustomSensor> temperature(std::string id, double value)
    {
        auto reader = std::make_shared<TTestReader>();
        reader->Readings[static_cast<std::uint8_t>(
            TCustomEnvironmentalSensor::TProperty::Temperature)]
            = TReading::Number(value);
        return sensorWith(std::move(id), reader);
    }
    // Takes any reader, so a test can keep its own pointer to a hanging or slow one and steer or
    // inspect it while the sensor is in use.
    std::shared_ptr<TCustomSensor> sensorWith(
        std::string id, std::shared_ptr<const TSensorReader> reader)
    {
        TSensorInit init;
        init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
        // The id serves both as the end of the name and as the unique id, by which the tests find
        // a sensor's series.
        init.Identity = { "sensor " + id, {}, {}, {}, id };
        init.Properties
            = { { static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature),
                TUnit::Celsius } };
        init.Reader = std::move(reader);
        return MakeSensor(TSensorCategory::Environmental, std::move(init));
    }
};

TEST_F(Worker, HotplugShowsInTheNextScrapeWithoutStaleSeries)
{
    backend->Sensors = { temperature("first", 20), temperature("second", 21) };
    TScrapeWorker worker;
    const std::string before
        = WriteExposition(worker.Scrape(std::chrono::seconds(5)), TExpositionFormat::Text);
    EXPECT_THAT(before, HasSubstr("id=\"second\"} 21\n"));

    // The list is replaced under the running worker: "first" has a new value, "second" is gone and
    // "third" is new. The next scrape must reflect all three changes.
    backend->Sensors = { temperature("first", 22), temperature("third", 23) };
    const std::string after
        = WriteExposition(worker.Scrape(std::chrono::seconds(5)), TExpositionFormat::Text);
    EXPECT_THAT(after, HasSubstr("id=\"first\"} 22\n")) << "values are read at scrape time";
    EXPECT_THAT(after, HasSubstr("id=\"third\"} 23\n"));
    // Neither a value nor an info series may remain for a sensor that is gone, hence the search
    // for the id alone.
    EXPECT_THAT(after, Not(HasSubstr("id=\"second\"")));
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, AHungReadTiesUpOneReaderAndLaterScrapesSkipItsSensor)
{
    auto hanging = std::make_shared<THangingReader>();
    // The hung sensor is in the middle, so the test can tell what was read before it from what was
    // not reached after it.
    backend->Sensors
        = { temperature("before", 20), sensorWith("hung", hanging), temperature("after", 21) };
    TScrapeWorker worker;
    // The deadline passes during the second read. The scrape then returns what it has: "before"
    // with its reading, "hung" listed without one, and "after" not listed at all.
    const TScrape first = worker.Scrape(std::chrono::milliseconds(200));
    ASSERT_EQ(first.Sensors.size(), 2U) << "the sensors up to the hung one";
    EXPECT_EQ(first.Sensors[0].Readings.size(), 1U);
    EXPECT_TRUE(first.Sensors[1].Readings.empty());
    EXPECT_EQ(first.Missed, 2U) << "the hung reading and the one after it";

    // The read still hangs: the next pass runs on a new reader and skips only that sensor.
    const TScrape second = worker.Scrape(std::chrono::seconds(5));
    EXPECT_EQ(second.Missed, 0U);
    ASSERT_EQ(second.Sensors.size(), 3U);
    EXPECT_EQ(second.Sensors[0].Readings.size(), 1U);
    EXPECT_TRUE(second.Sensors[1].Readings.empty());
    EXPECT_EQ(second.Sensors[2].Readings.size(), 1U);
    // Error counts add up over the life of the worker: the 2 missed by the first scrape are still
    // there, and the skipped sensor adds 1 under its own reason. Missed, in contrast, is 0, as it
    // describes this scrape alone.
    EXPECT_EQ(second.ReadErrors[HungRead], 1U);
    EXPECT_EQ(second.ReadErrors[DeadlineExceeded], 2U);

    // Once the read returns, the sensor is read again.
    hanging->Release();
    // Release only wakes the stuck thread, which needs a moment to come back, so scrapes are
    // repeated with pauses, at most 100 times 20 ms. Declared outside the loop, so that the checks
    // below see the last scrape and fail if the reading never returned.
    TScrape later;
    for (int i = 0; i < 100; ++i) {
        later = worker.Scrape(std::chrono::seconds(5));
        if (later.Sensors.size() == 3U && !later.Sensors[1].Readings.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(later.Missed, 0U);
    ASSERT_EQ(later.Sensors.size(), 3U);
    EXPECT_EQ(later.Sensors[1].Readings.size(), 1U);
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

// A reader that counts its reads and takes a while over each, so that scrapes overlap.
class TSlowReader : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        ++reads;
        // Long enough for the other requests to arrive while the first one's read is under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return TReading::Number(30.0);
    }
    // Atomic, as the worker's thread counts while the test's thread looks; mutable because Read is
    // const.
    mutable std::atomic<int> reads { 0 };
};

TEST_F(Worker, ConcurrentScrapesShareOnePass)
{
    auto slow = std::make_shared<TSlowReader>();
    backend->Sensors = { sensorWith("slow", slow) };
    TScrapeWorker worker;
    // Declared after the worker and so destroyed before it. The future of an async call waits for
    // its thread, so even if a check ends the test early, no thread uses a worker that is gone.
    std::vector<std::future<TScrape>> scrapes;
    // The async policy is needed: without it the library may put each call off until get(), and
    // the scrapes would run one after another instead of overlapping.
    for (int i = 0; i < 4; ++i)
        scrapes.push_back(std::async(
            std::launch::async, [&worker] { return worker.Scrape(std::chrono::seconds(5)); }));
    for (auto& scrape : scrapes) {
        const TScrape got = scrape.get();
        ASSERT_EQ(got.Sensors.size(), 1U);
        EXPECT_EQ(got.Sensors[0].Readings.size(), 1U);
    }
    // One read for four answers: the requests that came during the pass were given its result and
    // started none of their own.
    EXPECT_EQ(slow->reads.load(), 1);
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, TheDeadlineCountsFromTheArrival)
{
    auto hanging = std::make_shared<THangingReader>();
    backend->Sensors = { sensorWith("hung", hanging) };
    TScrapeWorker worker;
    std::promise<TScrape> answer;
    const auto start = std::chrono::steady_clock::now();
    // The request is passed off as having arrived 2 s ago with 2.1 s to spend, so about 100 ms are
    // left. The callback may run only once, since a second set_value on the promise would throw.
    worker.Submit(start - std::chrono::seconds(2), std::chrono::milliseconds(2100),
        [&answer](TScrape scrape) { answer.set_value(std::move(scrape)); });
    const TScrape got = answer.get_future().get();
    // Counted from Submit, the deadline would take 2.1 s and fail this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The reported duration also starts at the arrival, so it includes the 2 s before Submit.
    EXPECT_GE(got.DurationSeconds, 2.0);
    hanging->Release();
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, StopReportsAThreadStillInARead)
{
    auto hanging = std::make_shared<THangingReader>();
    backend->Sensors = { sensorWith("hung", hanging) };
    // Held by pointer so that the test can destroy the worker while its thread is still stuck in
    // the read.
    auto worker = std::make_unique<TScrapeWorker>();
    worker->Scrape(std::chrono::milliseconds(50));
    // The false means that the thread did not end within the 50 ms. Stop must return all the same
    // and not wait for the device.
    EXPECT_FALSE(worker->Stop(std::chrono::milliseconds(50)));
    worker.reset();
    // Let the detached thread leave the read and switch the manager off before the fixture
    // replaces it.
    hanging->Release();
    // Waits up to 500 times 10 ms, that is 5 s, and goes on as soon as the manager is off. The
    // check after the loop tells success from running out of time.
    for (int i = 0; i < 500 && TSensorManager::Current().Active(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(TSensorManager::Current().Active());
}

// Runs the real command line in this process, with the fixture's fake sensors behind it and
// strings in place of the standard streams.
class MetricsCommand : public Worker {
protected:
    int run(std::vector<std::string> args)
    {
        // The program's name goes in first, as in a real argument list. This must happen before
        // the pointers are taken below, because an insertion moves the strings they point to.
        args.insert(args.begin(), "sensorscope-cli");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        TCliIo io;
        // The comma drops what append returns and yields true. Output piles up over several runs
        // in one test, so a test that compares two runs clears the string in between.
        io.Out = [this](std::string_view t) { return out.append(t), true; };
        io.Err = [this](std::string_view t) { return err.append(t), true; };
        io.Flush = [] { return true; };
        io.StdoutIsTerminal = terminal;
        return RunCli(static_cast<int>(argv.size()), argv.data(), io);
    }
    bool terminal = false;
    std::string out;
    std::string err;
};

TEST_F(MetricsCommand, ReplacesTheFileInOneStepAndLeavesNothingElse)
{
    backend->Sensors = { temperature("a", 20) };
    // The random number gives each run a directory of its own, so that the counts of its entries
    // below are not disturbed by other runs.
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sensorscope.prom";
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the command runs.
    std::ofstream(file) << "stale\n";
    EXPECT_EQ(run({ "metrics", "-o", file.string() }), ExitSuccess) << err;
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(written, HasSubstr("id=\"a\"} 20\n"));
    EXPECT_THAT(written, Not(HasSubstr("stale")));
    EXPECT_TRUE(out.empty());
    // A single entry means that no helper file was left beside the finished one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A target in a directory that does not exist must fail without creating that directory, so
    // the count of entries stays 1.
    EXPECT_EQ(run({ "metrics", "-o", (dir / "no" / "such.prom").string() }), ExitFailure);
    EXPECT_THAT(err, HasSubstr("cannot write"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// What -o finds at its target; false where this process cannot make it.
struct TTargetCase {
    // Serves as the end of the test's name as well as in messages, so it too must be made of
    // letters, digits or underscores.
    std::string_view What;
    std::function<bool(const std::filesystem::path& target)> Make;
    // Runs after the refused command and checks that the target is still what Make created.
    std::function<void(const std::filesystem::path& target)> Unchanged;
};

// WithParamInterface adds the parameter to a fixture that already exists, so these tests keep
// run() and the sensor builders.
class MetricsTarget : public MetricsCommand, public ::testing::WithParamInterface<TTargetCase> { };

TEST_P(MetricsTarget, AnythingButARegularFileIsRefusedAndLeftAsItWas)
{
    backend->Sensors = { temperature("a", 20) };
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "sensorscope.prom";
    if (!GetParam().Make(target)) {
        // GTEST_SKIP returns from the test, so the directory has to be removed before it.
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot make a " << GetParam().What << " here";
    }
    EXPECT_EQ(run({ "metrics", "-o", target.string() }), ExitFailure) << GetParam().What;
    EXPECT_THAT(err, HasSubstr("no regular file"));
    GetParam().Unchanged(target);
    // Only names that begin with the target's are counted, because the symlink case keeps a second
    // file, "real", in the same directory. A temporary file named after the target would raise the
    // count to 2.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        entries += entry.path().filename().string().starts_with("sensorscope.prom") ? 1U : 0U;
    EXPECT_EQ(entries, 1U) << "no temporary file is left";
    std::filesystem::remove_all(dir);
}

bool isKind(const std::filesystem::path& path, std::filesystem::file_type kind)
{
    // symlink_status looks at the link itself; status would follow it and report a regular file.
    return std::filesystem::symlink_status(path).type() == kind;
}

INSTANTIATE_TEST_SUITE_P(Targets, MetricsTarget,
    ::testing::Values(
        TTargetCase { "fifo", [](const auto& path) { return mkfifo(path.c_str(), 0600) == 0; },
            [](const auto& path) { EXPECT_TRUE(isKind(path, std::filesystem::file_type::fifo)); } },
        TTargetCase { "symlink",
            [](const auto& path) {
                // The link leads to a regular file with known content, so the check can show both
                // that the link was not replaced and that nothing was written through it.
                std::ofstream(path.parent_path() / "real") << "kept\n";
                std::filesystem::create_symlink(path.parent_path() / "real", path);
                return true;
            },
            [](const auto& path) {
                EXPECT_TRUE(isKind(path, std::filesystem::file_type::symlink));
                std::ifstream in(path.parent_path() / "real");
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "kept\n");
            } },
        TTargetCase { "directory",
            [](const auto& path) { return std::filesystem::create_directory(path); },
            [](const auto& path) {
                EXPECT_TRUE(isKind(path, std::filesystem::file_type::directory));
            } },
        TTargetCase { "device",
            [](const auto& path) {
                // Creating a device node usually takes privileges, so for an ordinary user this
                // returns false and the test is skipped.
                return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
            },
            [](const auto& path) {
                EXPECT_TRUE(isKind(path, std::filesystem::file_type::character));
            } }),
    [](const ::testing::TestParamInfo<TTargetCase>& param) {
        return std::string(param.param.What);
    });

TEST_F(MetricsCommand, AnExistingFileKeepsItsMode)
{
    backend->Sensors = { temperature("a", 20) };
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sensorscope.prom";
    std::ofstream(file) << "old\n";
    // A mode unlike the usual 0644 of a new file, so that a replacement created with defaults
    // would be noticed.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(run({ "metrics", "-o", file.string() }), ExitSuccess) << err;
    // The keyword struct is required, because stat is also the name of the function called next.
    struct stat after { };
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // st_mode holds the file type as well; the mask leaves the permission bits, so 0100640 becomes
    // 0640.
    EXPECT_EQ(after.st_mode & 07777U, 0640U);
    std::filesystem::remove_all(dir);
}
#endif

// The dash is not taken as a file name: the exposition has to arrive in the captured output.
TEST_F(MetricsCommand, DashIsStandardOutput)
{
    backend->Sensors = { temperature("a", 20) };
    EXPECT_EQ(run({ "metrics", "-o", "-" }), ExitSuccess) << err;
    EXPECT_THAT(out, HasSubstr("id=\"a\"} 20\n"));
}

TEST_F(MetricsCommand, ATerminalGetsControlCharactersEscapedAPipeGetsThemExact)
{
    auto reader = std::make_shared<TTestReader>();
    reader->Readings[static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature)]
        = TReading::Number(20);
    auto sensor = sensorWith("t", reader);
    // Built by hand, because sensorWith makes the name from the id and this test needs control
    // characters in the name alone.
    TSensorInit init;
    init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
    init.Identity = { "evil\x1b]0;owned\x07\x1b[2J", {}, {}, {}, "t" };
    init.Properties
        = { { static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature),
            TUnit::Celsius } };
    init.Reader = reader;
    backend->Sensors = { MakeSensor(TSensorCategory::Environmental, std::move(init)) };
    terminal = true;
    EXPECT_EQ(run({ "metrics" }), ExitSuccess) << err;
    EXPECT_THAT(out, Not(HasSubstr("\x1b"))) << "a terminal gets no escape sequence";
    EXPECT_THAT(out, HasSubstr("evil\\x1b]0;owned\\x07\\x1b[2J"));
    terminal = false;
    // Without this the escaped text of the first run would still be in the string along with the
    // second run's output.
    out.clear();
    EXPECT_EQ(run({ "metrics" }), ExitSuccess) << err;
    EXPECT_THAT(out, HasSubstr("name=\"evil\x1b]0;owned\x07\x1b[2J\"")) << "a pipe gets it exact";
}

// Zero and negative times end with the usage code, which is distinct from the failure code of a
// command that was understood but could not be carried out.
TEST_F(MetricsCommand, RejectsADeadlineOutOfRange)
{
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "0" }), ExitUsage);
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "-1" }), ExitUsage);
}

#ifdef __linux__
TEST(ServeCommand, EndsAtOnceWhenTheManagerCannotStart)
{
    // There is no fixture here, so the test installs its failing backend itself and has to
    // uninstall it at the end. The exception's text is what the user must get to see.
    InstallFailingAccessor([] { throw ESensorManagerException("no udev here"); });
    std::string err;
    TCliIo io;
    io.Out = [](std::string_view) { return true; };
    io.Err = [&err](std::string_view t) { return err.append(t), true; };
    io.Flush = [] { return true; };
    // serve runs on a second thread so that the test can give up on it after a time. Port 0 lets
    // the system choose a free port.
    auto run = std::async(std::launch::async, [&io] {
        const char* argv[] = { "sensorscope-cli", "serve", "--listen", "127.0.0.1:0" };
        return RunCli(4, argv, io);
    });
    // Without this branch a serve that keeps running would block get() below for ever; the failure
    // is noted first, then the signal lets the thread finish.
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "serve went on without a manager";
        std::raise(SIGTERM); // ends serve's wait
    }
    EXPECT_EQ(run.get(), ExitFailure);
    // Read only after get(), which waits for the thread's end, so err is no longer being written.
    EXPECT_THAT(err, HasSubstr("no udev here"));
    UninstallTestBackend();
}
#endif

} // namespace
