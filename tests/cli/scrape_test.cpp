// The reading worker that every scrape goes through, and the metrics and serve commands over
// it.
#include "../unit/test_support.h"

#include "cli.h"
#include "exposition.h"
#include "scrape.h"
#ifdef __linux__
#include "flags.h"
#endif

#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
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

// A reader whose reads block until the test lets them go, as a hung device does.
class THangingReader : public TSensorReader {
public:
    // Records the entry, then waits on the condition, which gives up the mutex so that Release can
    // take it from another thread. The predicate covers a Release that came first: a read that
    // starts after it finds released set and returns 1 without waiting.
    TReading Read(std::uint8_t) const override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return TReading::Number(1.0);
    }
    // No code clears the flag, so one call frees the read in progress and every later one. A test
    // that wants its reader thread back has to call this, since a waiting Read has no timeout of
    // its own.
    void Release() const
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Mutable because Read is const in the reader interface, yet it has to lock, wait and record
    // that it was entered.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable bool entered = false;
    mutable bool released = false;
};

// The sensors built here have a single property, so one sensor read in full gives exactly one
// reading. That is what lets the tests below take counts of readings and of missed readings as
// counts of sensors.
class Worker : public sensorscope::testing::TestBackendFixture {
protected:
    // The id comes back as the device label, so temperature("first", 22) is looked for as
    // {device="first"} 22 in the exposition.
    std::shared_ptr<TCustomSensor> temperature(std::string id, double value)
    {
        auto reader = std::make_shared<TTestReader>();
        reader->Readings[static_cast<std::uint8_t>(
            TCustomEnvironmentalSensor::TProperty::Temperature)]
            = TReading::Number(value);
        return sensorWith(std::move(id), reader);
    }
    // Takes any reader, so a test can put a hanging, slow or counting one behind an otherwise
    // ordinary temperature sensor. The sensor shares ownership of the reader, and the test keeps
    // its own pointer to release it or look at its counters.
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
    EXPECT_THAT(before, HasSubstr("{device=\"second\"} 21\n"));

    // Swaps the whole list between two scrapes of the same worker: "second" goes, "third" comes,
    // and "first" stays with a new value. A worker that kept its first list would still write
    // "second", and one that kept old values would write 20 for "first".
    backend->Sensors = { temperature("first", 22), temperature("third", 23) };
    const std::string after
        = WriteExposition(worker.Scrape(std::chrono::seconds(5)), TExpositionFormat::Text);
    EXPECT_THAT(after, HasSubstr("{device=\"first\"} 22\n")) << "values are read at scrape time";
    EXPECT_THAT(after, HasSubstr("{device=\"third\"} 23\n"));
    EXPECT_THAT(after, Not(HasSubstr("\"second\"")));
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

// A rate that gives the time since its first reading, or none before one.
class TRateSince final : public TSensorReader {
public:
    // The value is the number of seconds since the last priming, so the test can read the length
    // of the window straight from the result. Before any priming it fails with NoData.
    TReading Read(std::uint8_t) const override
    {
        const std::lock_guard lock(mutex_);
        if (!primed_)
            return TReading::Failed(TReadStatus::NoData, "one reading so far");
        return TReading::Number(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *primed_).count());
    }
    // Each call moves the start to now, so a later read measures from the latest priming and not
    // from the first.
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
    // No window is passed, so nothing has primed the reader by the time it is read, and it answers
    // NoData. This scrape has to come before the one with a window: once primed, the reader keeps
    // its start and would give a number here too.
    const TScrape served = worker.Scrape(std::chrono::seconds(5));
    ASSERT_EQ(served.Sensors.size(), 1U);
    EXPECT_EQ(served.Sensors[0].Readings.at(0).Reading.Status, TReadStatus::NoData);

    // The second argument is the window between priming the rates and reading them. With 50 ms the
    // reader must report at least 0.05 seconds; there is no upper bound, because a loaded machine
    // may take longer.
    const TScrape once = worker.Scrape(std::chrono::seconds(5), std::chrono::milliseconds(50));
    ASSERT_EQ(once.Sensors.size(), 1U);
    const TReading rate = once.Sensors[0].Readings.at(0).Reading;
    ASSERT_TRUE(rate.Ok()) << rate.Reason;
    EXPECT_GE(rate.Value, 0.05) << "read before the window was over";
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, AHungReadTiesUpOneReaderAndLaterScrapesSkipItsSensor)
{
    auto hanging = std::make_shared<THangingReader>();
    // The order matters: "before" is read, "hung" blocks until the 200 ms are over, and "after" is
    // never reached. The first scrape therefore holds two sensors, the second of them without
    // readings, and counts two missed readings.
    backend->Sensors
        = { temperature("before", 20), sensorWith("hung", hanging), temperature("after", 21) };
    TScrapeWorker worker;
    const TScrape first = worker.Scrape(std::chrono::milliseconds(200));
    ASSERT_EQ(first.Sensors.size(), 2U) << "the sensors up to the hung one";
    EXPECT_EQ(first.Sensors[0].Readings.size(), 1U);
    EXPECT_TRUE(first.Sensors[1].Readings.empty());
    EXPECT_EQ(first.Missed, 2U) << "the hung reading and the one after it";
    // Its source failed this scrape, and its time counts the read that hangs until the answer.
    EXPECT_EQ(first.Sensors[1].Source, "test");
    EXPECT_EQ(first.Sensors[1].Listed, 1U);
    // Half of the 200 ms deadline, which leaves room for the time spent on listing and on reading
    // "before" ahead of the hanging read.
    EXPECT_GE(first.Sensors[1].ReadSeconds, 0.1);
    // One failed sensor is enough to mark the whole source as failed, although "before" has the
    // same source and was read.
    EXPECT_THAT(WriteExposition(first, TExpositionFormat::Text),
        HasSubstr("sensorscope_scrape_source_success{source=\"test\"} 0\n"));

    // The read still hangs: the next pass runs on a new reader and skips only that sensor.
    const TScrape second = worker.Scrape(std::chrono::seconds(5));
    // A sensor that is skipped on purpose is not missed. It still appears in the list, without
    // readings, so all three sensors are there and "after" is read this time.
    EXPECT_EQ(second.Missed, 0U);
    ASSERT_EQ(second.Sensors.size(), 3U);
    EXPECT_EQ(second.Sensors[0].Readings.size(), 1U);
    EXPECT_TRUE(second.Sensors[1].Readings.empty());
    EXPECT_EQ(second.Sensors[2].Readings.size(), 1U);
    // The skip is counted under its own reason, once for the one sensor passed over.
    EXPECT_EQ(second.ReadErrors[HungRead], 1U);
    // These counts carry over from scrape to scrape. This pass missed nothing, so the 2 are the
    // hung reading and the one after it from the first scrape.
    EXPECT_EQ(second.ReadErrors[DeadlineExceeded], 2U);
    EXPECT_THAT(WriteExposition(second, TExpositionFormat::Text),
        HasSubstr("sensorscope_scrape_source_success{source=\"test\"} 0\n"))
        << "a sensor skipped as hung is a failure of its source";

    // Once the read returns, the sensor is read again.
    hanging->Release();
    TScrape later;
    // The blocked thread needs some time to leave the read after Release, and until the worker
    // notices, scrapes go on skipping the sensor. The loop tries up to 100 times with 20 ms
    // between, and stops at the first scrape that has the reading.
    for (int i = 0; i < 100; ++i) {
        later = worker.Scrape(std::chrono::seconds(5));
        // The size is checked first, so that index 1 is not used on a shorter list.
        if (later.Sensors.size() == 3U && !later.Sensors[1].Readings.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(later.Missed, 0U);
    ASSERT_EQ(later.Sensors.size(), 3U);
    EXPECT_EQ(later.Sensors[1].Readings.size(), 1U);
    EXPECT_THAT(WriteExposition(later, TExpositionFormat::Text),
        HasSubstr("sensorscope_scrape_source_success{source=\"test\"} 1\n"));
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

// A reader that counts its reads and takes a while over each, so that scrapes overlap.
class TSlowReader : public TSensorReader {
public:
    TReading Read(std::uint8_t) const override
    {
        // Counted before the sleep, so a read shows up as soon as it begins. The 200 ms keep the
        // pass open while the other scrapes arrive.
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return TReading::Number(30.0);
    }
    // Atomic because reads happen on a thread of the worker while the test looks at the count from
    // its own.
    mutable std::atomic<int> reads { 0 };
};

TEST_F(Worker, ConcurrentScrapesShareOnePass)
{
    auto slow = std::make_shared<TSlowReader>();
    backend->Sensors = { sensorWith("slow", slow) };
    TScrapeWorker worker;
    std::vector<std::future<TScrape>> scrapes;
    // std::launch::async gives each scrape its own thread. With the default policy the calls could
    // be put off until get() and run one after another, and then they would not overlap at all.
    for (int i = 0; i < 4; ++i)
        scrapes.push_back(std::async(
            std::launch::async, [&worker] { return worker.Scrape(std::chrono::seconds(5)); }));
    for (auto& scrape : scrapes) {
        const TScrape got = scrape.get();
        ASSERT_EQ(got.Sensors.size(), 1U);
        EXPECT_EQ(got.Sensors[0].Readings.size(), 1U);
    }
    // Four answers from one read. A pass for each scrape would have counted 4.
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
    // The arrival lies 2 s in the past and the timeout is 2100 ms, so about 100 ms are left when
    // Submit is called. Counted from the call instead, the answer would take 2.1 s and break the
    // limit of one second below. The reported duration starts at the arrival too, hence at least
    // 2.0.
    worker.Submit(start - std::chrono::seconds(2), std::chrono::milliseconds(2100),
        [&answer](TScrape scrape) { answer.set_value(std::move(scrape)); });
    // Waits for the callback, which holds a reference to the promise on this stack. A second call
    // of the callback would make set_value throw, so the answer may come only once.
    const TScrape got = answer.get_future().get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_GE(got.DurationSeconds, 2.0);
    // Has to come before Stop, which would otherwise run out its 5 s with the thread still in the
    // read and give false.
    hanging->Release();
    EXPECT_TRUE(worker.Stop(std::chrono::seconds(5)));
}

TEST_F(Worker, StopReportsAThreadStillInARead)
{
    auto hanging = std::make_shared<THangingReader>();
    backend->Sensors = { sensorWith("hung", hanging) };
    // Held by pointer so that the worker can be destroyed in the middle of the test, while its
    // read still hangs.
    auto worker = std::make_unique<TScrapeWorker>();
    // The answer is of no interest; the scrape is there to get a thread stuck in the hanging read.
    worker->Scrape(std::chrono::milliseconds(50));
    EXPECT_FALSE(worker->Stop(std::chrono::milliseconds(50)));
    // Destroying the worker must not wait for the stuck thread. The read is released only after
    // this line, so a destructor that joined the thread would block for good.
    worker.reset();
    // Let the detached thread leave the read and switch the manager off before the fixture
    // replaces it.
    hanging->Release();
    // Polls for up to 5 s (500 times 10 ms), since there is no worker left to ask whether the
    // thread is done.
    for (int i = 0; i < 500 && TSensorManager::Current().Active(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(TSensorManager::Current().Active());
}

class MetricsCommand : public Worker {
protected:
    // Runs the command line in this process. The program name is inserted before the pointers are
    // taken, because inserting moves the strings; args then lives until RunCli returns, which
    // keeps argv valid.
    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sensorscope-cli");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        TCliIo io;
        // The comma operator appends the text and then yields true, the writer's sign that the
        // write succeeded.
        io.Out = [this](std::string_view t) { return out.append(t), true; };
        io.Err = [this](std::string_view t) { return err.append(t), true; };
        io.Flush = [] { return true; };
        io.StdoutIsTerminal = terminal;
        return RunCli(static_cast<int>(argv.size()), argv.data(), io);
    }
    bool terminal = false;
    // Both texts grow over every run of a test. One that runs twice and checks the second output
    // has to clear them in between.
    std::string out;
    std::string err;
};

TEST_F(MetricsCommand, ReplacesTheFileInOneStepAndLeavesNothingElse)
{
    backend->Sensors = { temperature("a", 20) };
    // A random number in the name keeps test processes that run at the same time out of each
    // other's directory, which matters because the entries in it are counted.
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "sensorscope.prom";
    // The temporary stream is closed at the end of this statement, so the old content is in the
    // file before the command runs.
    std::ofstream(file) << "stale\n";
    EXPECT_EQ(run({ "metrics", "-o", file.string() }), ExitSuccess) << err;
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(written, HasSubstr("sensorscope_temperature_celsius{device=\"a\"} 20\n"));
    EXPECT_THAT(written, Not(HasSubstr("stale")));
    EXPECT_TRUE(out.empty());
    // Exactly one entry, the file itself: a temporary file left beside it would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // The directory "no" does not exist, so nothing can be written there. The count after it shows
    // that the failed run neither created that directory nor left a file behind.
    EXPECT_EQ(run({ "metrics", "-o", (dir / "no" / "such.prom").string() }), ExitFailure);
    EXPECT_THAT(err, HasSubstr("cannot write"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    std::filesystem::remove_all(dir);
}

#ifndef _WIN32
// What -o finds at its target; false where this process cannot make it.
struct TTargetCase {
    std::string_view What;
    std::function<bool(const std::filesystem::path& target)> Make;
    // Runs after the refused command and makes its own expectations, as what "unchanged" means
    // differs by kind: for a link it includes the file it points to.
    std::function<void(const std::filesystem::path& target)> Unchanged;
};

class MetricsTarget : public MetricsCommand, public ::testing::WithParamInterface<TTargetCase> { };

TEST_P(MetricsTarget, AnythingButARegularFileIsRefusedAndLeftAsItWas)
{
    backend->Sensors = { temperature("a", 20) };
    const auto dir = std::filesystem::temp_directory_path()
        / ("metrics-" + std::to_string(std::random_device {}()));
    std::filesystem::create_directories(dir);
    const auto target = dir / "sensorscope.prom";
    // Making the target may need rights this process lacks, as with the device. The directory is
    // removed before GTEST_SKIP, which returns from the test at once.
    if (!GetParam().Make(target)) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "cannot make a " << GetParam().What << " here";
    }
    EXPECT_EQ(run({ "metrics", "-o", target.string() }), ExitFailure) << GetParam().What;
    EXPECT_THAT(err, HasSubstr("no regular file"));
    GetParam().Unchanged(target);
    // Counts only names that begin with the target's name, because the symlink case also keeps a
    // file "real" in the directory. The target itself counts as 1, and a leftover named after it
    // would make 2.
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        entries += entry.path().filename().string().starts_with("sensorscope.prom") ? 1U : 0U;
    EXPECT_EQ(entries, 1U) << "no temporary file is left";
    std::filesystem::remove_all(dir);
}

// symlink_status looks at the entry itself. Following the link would report "real", a regular
// file, and the symlink case could not pass.
bool isKind(const std::filesystem::path& path, std::filesystem::file_type kind)
{
    return std::filesystem::symlink_status(path).type() == kind;
}

INSTANTIATE_TEST_SUITE_P(Targets, MetricsTarget,
    ::testing::Values(
        TTargetCase { "fifo", [](const auto& path) { return mkfifo(path.c_str(), 0600) == 0; },
            [](const auto& path) { EXPECT_TRUE(isKind(path, std::filesystem::file_type::fifo)); } },
        TTargetCase { "symlink",
            [](const auto& path) {
                std::ofstream(path.parent_path() / "real") << "kept\n";
                std::filesystem::create_symlink(path.parent_path() / "real", path);
                return true;
            },
            [](const auto& path) {
                // The two checks catch different mistakes: replacing the target would turn the
                // link into a regular file, and writing through it would change the text in
                // "real".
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
                // Creating a device node normally takes root. Without that right mknod fails, Make
                // gives false and the case is skipped.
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
    // Set explicitly, so the expected mode does not hang on the umask the tests run under.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    EXPECT_EQ(run({ "metrics", "-o", file.string() }), ExitSuccess) << err;
    struct stat after { };
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions together with the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(after.st_mode & 07777U, 0640U);
    std::filesystem::remove_all(dir);
}
#endif

TEST_F(MetricsCommand, DashIsStandardOutput)
{
    backend->Sensors = { temperature("a", 20) };
    EXPECT_EQ(run({ "metrics", "-o", "-" }), ExitSuccess) << err;
    EXPECT_THAT(out, HasSubstr("sensorscope_temperature_celsius{device=\"a\"} 20\n"));
}

TEST_F(MetricsCommand, ControlCharactersReachNeitherATerminalNorAPipe)
{
    auto reader = std::make_shared<TTestReader>();
    reader->Readings[static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature)]
        = TReading::Number(20);
    auto sensor = sensorWith("t", reader);
    // sensorWith puts "sensor " and the id into the name, so a name with control characters needs
    // an init of its own.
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
    // The backslash is doubled because the exposition format escapes backslashes in label values:
    // the escape byte first becomes the text \x1b, which is then written as \\x1b.
    EXPECT_THAT(out, HasSubstr(R"(name="evil\\x1b]0;owned\\x07\\x1b[2J")"));
    terminal = false;
    out.clear();
    // A pipe is as often `curl | less` as a file: the label value says \x1b as text.
    EXPECT_EQ(run({ "metrics" }), ExitSuccess) << err;
    EXPECT_THAT(out, Not(HasSubstr("\x1b"))) << "a pipe gets no escape sequence";
    EXPECT_THAT(out, HasSubstr(R"(name="evil\\x1b]0;owned\\x07\\x1b[2J")"));
}

TEST_F(MetricsCommand, RejectsADeadlineOutOfRange)
{
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "0" }), ExitUsage);
    EXPECT_EQ(run({ "metrics", "--scrape-timeout", "-1" }), ExitUsage);
}

#ifdef __linux__
TEST(Exporter, EndsAtOnceWhenTheManagerCannotStart)
{
    InstallFailingAccessor([] { throw ESensorManagerException("no udev here"); });
    std::string err;
    TCliIo io;
    io.Out = [](std::string_view) { return true; };
    io.Err = [&err](std::string_view t) { return err.append(t), true; };
    io.Flush = [] { return true; };
    // Run on a thread of its own, so that a server that keeps running fails the test after 10 s
    // and does not block it.
    auto run = std::async(std::launch::async, [&io] {
        const char* argv[] = { "sensorscope-exporter", "--web.listen-address", "127.0.0.1:0" };
        return RunExporter(3, argv, io);
    });
    if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "serve went on without a manager";
        // Without the signal a server still running would keep run.get() below waiting forever.
        std::raise(SIGTERM); // ends serve's wait
    }
    EXPECT_EQ(run.get(), ExitFailure);
    EXPECT_THAT(err, HasSubstr("no udev here"));
    // Comes after run.get(), when the exporter is no longer using the backend. This test has no
    // fixture, so it has to take the failing accessor out itself.
    UninstallTestBackend();
}
#endif

} // namespace
