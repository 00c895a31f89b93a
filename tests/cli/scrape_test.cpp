// The reading worker that every scrape goes through, and the metrics and serve commands over
// it.
#include "../unit/test_support.h"

#include "cli/cli.h"
#include "cli/exposition.h"
#include "cli/scrape.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <random>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A reader whose reads block until the test lets them go, as a hung device does.
class THangingReader : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return TReading::Number(1.0);
    }
    void Release() const
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool entered = false;
    mutable bool released = false;
};

class Worker : public sensorscope::testing::TestBackendFixture {
protected:
    std::shared_ptr<TCustomSensor> temperature(std::string id, double value)
    {
        auto reader = std::make_shared<TTestReader>();
        reader->Readings[static_cast<std::uint8_t>(
            TCustomEnvironmentalSensor::TProperty::Temperature)]
            = TReading::Number(value);
        return sensorWith(std::move(id), reader);
    }
    std::shared_ptr<TCustomSensor> sensorWith(
        std::string id, std::shared_ptr<const TSensorReader> reader)
    {
        TSensorInit init;
        init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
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

    backend->Sensors = { temperature("first", 22), temperature("third", 23) };
    const std::string after
        = WriteExposition(worker.Scrape(std::chrono::seconds(5)), TExpositionFormat::Text);
    EXPECT_THAT(after, HasSubstr("id=\"first\"} 22\n")) << "values are read at scrape time";
    EXPECT_THAT(after, HasSubstr("id=\"third\"} 23\n"));
    EXPECT_THAT(after, Not(HasSubstr("id=\"second\"")));
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

// A rate that gives the time since its first reading, or none before one.
class TRateSince final : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        const std::lock_guard lock(mutex_);
        if (!primed_)
            return TReading::Failed(TReadStatus::NoData, "one reading so far");
        return TReading::Number(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *primed_).count());
    }
    bool PrimeRates() const override
    {
        const std::lock_guard lock(mutex_);
        primed_ = std::chrono::steady_clock::now();
        return true;
    }

private:
    mutable std::mutex mutex_;
    mutable std::optional<std::chrono::steady_clock::time_point> primed_;
};

// A scrape with no scrape before it gives its rates a window; serve's scrapes give none.
TEST_F(Worker, AOneOffScrapeGivesItsRatesAWindow)
{
    backend->Sensors = { sensorWith("zone", std::make_shared<TRateSince>()) };
    TScrapeWorker worker;
    const TScrape served = worker.Scrape(std::chrono::seconds(5));
    ASSERT_EQ(served.Sensors.size(), 1U);
    EXPECT_EQ(served.Sensors[0].Readings.at(0).Reading.Status, TReadStatus::NoData);

    const TScrape once = worker.Scrape(std::chrono::seconds(5), std::chrono::milliseconds(50));
    ASSERT_EQ(once.Sensors.size(), 1U);
    const TReading rate = once.Sensors[0].Readings.at(0).Reading;
    ASSERT_TRUE(rate.Ok()) << rate.Reason;
    EXPECT_GE(rate.Value, 0.05) << "read before the window was over";
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, AHungReadIsCountedNotWaitedFor)
{
    auto hanging = std::make_shared<THangingReader>();
    backend->Sensors
        = { temperature("before", 20), sensorWith("hung", hanging), temperature("after", 21) };
    TScrapeWorker worker;
    const TScrape first = worker.Scrape(std::chrono::milliseconds(200));
    ASSERT_EQ(first.Sensors.size(), 2U) << "the sensors up to the hung one";
    EXPECT_EQ(first.Sensors[0].Readings.size(), 1U);
    EXPECT_TRUE(first.Sensors[1].Readings.empty());
    EXPECT_EQ(first.Missed, 2U) << "the hung reading and the one after it";

    // The worker still hangs: the next scrape answers at its deadline with all of it missed.
    const TScrape second = worker.Scrape(std::chrono::milliseconds(200));
    EXPECT_TRUE(second.Sensors.empty());
    EXPECT_EQ(second.Missed, 3U);
    EXPECT_EQ(second.ReadErrors[DeadlineExceeded], 5U);

    hanging->Release();
    const TScrape third = worker.Scrape(std::chrono::seconds(5));
    EXPECT_EQ(third.Missed, 0U);
    EXPECT_EQ(third.Sensors.size(), 3U);
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, StopReportsAThreadStillInARead)
{
    auto hanging = std::make_shared<THangingReader>();
    backend->Sensors = { sensorWith("hung", hanging) };
    auto worker = std::make_unique<TScrapeWorker>();
    worker->Scrape(std::chrono::milliseconds(50));
    EXPECT_FALSE(worker->Stop(std::chrono::milliseconds(50)));
    worker.reset();
    // Let the detached thread leave the read and switch the manager off before the fixture
    // replaces it.
    hanging->Release();
    for (int i = 0; i < 500 && TSensorManager::Current().Active(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(TSensorManager::Current().Active());
}

class MetricsCommand : public Worker {
protected:
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sensorscope-cli");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        TCliIo io;
        io.Out = [this](std::string_view t) { return out.append(t), true; };
        io.Err = [this](std::string_view t) { return err.append(t), true; };
        io.Flush = [] { return true; };
        return RunCli(static_cast<int>(argv.size()), argv.data(), io);
    }
    std::string out;
    std::string err;
};

TEST_F(MetricsCommand, ReplacesTheFileInOneStepAndLeavesNothingElse)
{
    backend->Sensors = { temperature("a", 20) };
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sensorscope.prom";
    std::ofstream(file) << "stale\n";
    EXPECT_EQ(run({ "metrics", "-o", file.string() }), ExitSuccess) << err;
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(written, HasSubstr("id=\"a\"} 20\n"));
    EXPECT_THAT(written, Not(HasSubstr("stale")));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    EXPECT_EQ(run({ "metrics", "-o", (dir / "no" / "such.prom").string() }), ExitFailure);
    EXPECT_THAT(err, HasSubstr("cannot write"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(MetricsCommand, RejectsADeadlineOutOfRange)
{
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "0" }), ExitUsage);
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "-1" }), ExitUsage);
}

#ifdef __linux__
TEST(ServeCommand, EndsAtOnceWhenTheManagerCannotStart)
{
    InstallFailingAccessor([] { throw ESensorManagerException("no udev here"); });
    std::string err;
    TCliIo io;
    io.Out = [](std::string_view) { return true; };
    io.Err = [&err](std::string_view t) { return err.append(t), true; };
    io.Flush = [] { return true; };
    auto run = std::async(std::launch::async, [&io] {
        const char* argv[] = { "sensorscope-cli", "serve", "--listen", "127.0.0.1:0" };
        return RunCli(4, argv, io);
    });
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "serve went on without a manager";
        std::raise(SIGTERM); // ends serve's wait
    }
    EXPECT_EQ(run.get(), ExitFailure);
    EXPECT_THAT(err, HasSubstr("no udev here"));
    UninstallTestBackend();
}
#endif

} // namespace
