// The live page's reading: /api/v1/sensors through the worker every scrape goes through, with
// the sensors as `show --all --json` gives them.
#include "cli_fixture.h"

#include "exposition.h"
#include "scrape.h"
#include "sensors_api.h"
#include "timestamp.h"

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
using namespace sensorscope::testing;
using ::testing::HasSubstr;

namespace {

// A reader that counts its reads and takes a while over each, so that requests overlap.
class TCountingReader : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        // Counted before the sleep, so the count tells how many reads have begun, not how many
        // have ended. The test of a poll that joins a running pass relies on this.
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return TReading::Number(30.5);
    }
    mutable std::atomic<int> reads { 0 };
};

class SensorsApi : public Cli {
protected:
    // The name carries markup on purpose: the document has to hand on device text unchanged, and
    // the deadline test compares it letter for letter.
    std::shared_ptr<TCustomSensor> counted(std::shared_ptr<const TSensorReader> reader)
    {
        TSensorInit init;
        init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
        init.Identity = { "slow <b>chip</b>", {}, {}, {}, "hwmon:slow" };
        init.Properties = { { ord(TEnv::Temperature), TUnit::Celsius } };
        init.Reader = std::move(reader);
        return MakeSensor(TSensorCategory::Environmental, std::move(init));
    }

    nlohmann::ordered_json document(TScrapeWorker& worker)
    {
        return nlohmann::ordered_json::parse(
            SensorsDocument(worker.Scrape(std::chrono::seconds(5), {}, TScrapeFor::Page)));
    }
};

TEST_F(SensorsApi, IsTheListOfShowAllJsonWithTheTimeOfItsPass)
{
    addTwoSensors();
    ASSERT_EQ(run({ "show", "--all", "--json" }), 0) << err;
    const auto shown = nlohmann::ordered_json::parse(out);
    TScrapeWorker worker;
    const auto before = std::chrono::system_clock::now();
    const TScrape scrape = worker.Scrape(std::chrono::seconds(5), {}, TScrapeFor::Page);
    const auto page = nlohmann::ordered_json::parse(SensorsDocument(scrape));
    // ordered_json keeps the keys in the order of the text, so this compares the order of the
    // fields as well as their values.
    EXPECT_EQ(page["sensors"], shown);
    // The second of slack lets a time that was cut to whole seconds pass, even if it then lies
    // just before the moment noted above.
    EXPECT_GE(scrape.Time, before - std::chrono::seconds(1));
    EXPECT_EQ(page["time"], IsoTimestamp(scrape.Time));
    EXPECT_EQ(page.size(), 2U) << "time and sensors only";
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(SensorsApi, ConcurrentPollsAndScrapesShareOnePass)
{
    auto reader = std::make_shared<TCountingReader>();
    backend->Sensors = { counted(reader) };
    TScrapeWorker worker;
    std::vector<std::future<TScrape>> requests;
    // Requests 0, 2 and 4 ask as the page and 1, 3 and 5 as a metrics scrape. The 200 ms read
    // keeps the pass open while all six threads arrive.
    for (int i = 0; i < 6; ++i)
        requests.push_back(std::async(std::launch::async, [&worker, i] {
            return worker.Scrape(std::chrono::seconds(5), {},
                i % 2 == 0 ? TScrapeFor::Page : TScrapeFor::Exposition);
        }));
    // The futures are in the order of their requests, so the same test for even and odd tells
    // which kind of answer each one holds.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const TScrape scrape = requests[i].get();
        // Half of them answered as polls, half as scrapes: the same pass either way.
        if (i % 2 == 0) {
            const auto page = nlohmann::ordered_json::parse(SensorsDocument(scrape));
            EXPECT_EQ(page["sensors"][0]["properties"][0]["value"], 30.5);
        } else {
            EXPECT_THAT(WriteExposition(scrape, TExpositionFormat::Text), HasSubstr("} 30.5\n"));
        }
    }
    // Six requests, one read. If polls and scrapes each had a pass of their own, the count would
    // be 2.
    EXPECT_EQ(reader->reads.load(), 1);
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(SensorsApi, OnlyAPagesScrapeKeepsTheSensorsDescriptions)
{
    addTwoSensors();
    TScrapeWorker worker;
    // Asks without naming a purpose, as the metrics do, and goes first. The page's scrape after
    // it, on the same worker, must bring the descriptions although the earlier pass kept none.
    const TScrape metrics = worker.Scrape(std::chrono::seconds(5));
    ASSERT_EQ(metrics.Sensors.size(), 2U);
    for (const TSampledSensor& sensor : metrics.Sensors)
        EXPECT_FALSE(sensor.Description) << sensor.Id;
    const TScrape page = worker.Scrape(std::chrono::seconds(5), {}, TScrapeFor::Page);
    ASSERT_EQ(page.Sensors.size(), 2U);
    for (const TSampledSensor& sensor : page.Sensors)
        EXPECT_TRUE(sensor.Description) << sensor.Id;
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

// A poll that joins a scrape's pass while it reads: the sensors the pass sampled before the
// poll came are in its document too.
TEST_F(SensorsApi, APollJoiningAScrapesPassHasEverySensor)
{
    auto reader = std::make_shared<TCountingReader>();
    // All three sensors share one reader, so its count covers the whole pass, which takes about
    // 600 ms.
    backend->Sensors = { counted(reader), counted(reader), counted(reader) };
    TScrapeWorker worker;
    auto scrape = std::async(
        std::launch::async, [&worker] { return worker.Scrape(std::chrono::seconds(5)); });
    // At 2 the first sensor has been sampled and the second is being read, so the pass is under
    // way and has about 400 ms to go. A poll sent now joins it halfway.
    while (reader->reads.load() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto page = nlohmann::ordered_json::parse(
        SensorsDocument(worker.Scrape(std::chrono::seconds(5), {}, TScrapeFor::Page)));
    EXPECT_EQ(page["sensors"].size(), 3U);
    EXPECT_EQ(scrape.get().Sensors.size(), 3U);
    // A pass of its own for the poll would have brought the count to 6.
    EXPECT_EQ(reader->reads.load(), 3) << "one pass for both";
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(SensorsApi, NothingIsReadWhileNobodyAsks)
{
    auto reader = std::make_shared<TCountingReader>();
    backend->Sensors = { counted(reader) };
    TScrapeWorker worker;
    // Start lists the sensors ahead of any request. The count is still 0 after the pause, so
    // neither the listing nor the idle worker read a value.
    ASSERT_FALSE(worker.Start(std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reader->reads.load(), 0) << "listing reads nothing";
    // Only the request matters here, so the parsed document is dropped. The pause after it would
    // show a worker that went on reading by itself as a count above 1.
    document(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reader->reads.load(), 1) << "one poll, one read, and none after it";
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(SensorsApi, AReadingPastTheDeadlineReadsTimedOutAsShowGivesIt)
{
    auto reader = std::make_shared<TCountingReader>();
    backend->Sensors = { counted(reader) };
    TScrapeWorker worker;
    // The read takes 200 ms and the deadline is 50 ms, so the answer is due while the read is
    // still running. The sensor and its property must be in the document all the same, with a null
    // value and a status that gives the reason.
    const auto page = nlohmann::ordered_json::parse(
        SensorsDocument(worker.Scrape(std::chrono::milliseconds(50), {}, TScrapeFor::Page)));
    ASSERT_EQ(page["sensors"].size(), 1U);
    const auto& property = page["sensors"][0]["properties"][0];
    EXPECT_EQ(property["name"], "Temperature");
    EXPECT_TRUE(property["value"].is_null());
    EXPECT_EQ(property["status"], std::string(ReadStatusText(TReadStatus::TimedOut)));
    EXPECT_EQ(page["sensors"][0]["name"], "slow <b>chip</b>") << "device text as it is";
    // The late read ends by itself after its 200 ms, well within the 5 s, so the thread can still
    // be stopped.
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

} // namespace
