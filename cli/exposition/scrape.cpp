#include "scrape.h"

#include "json.h"
#include "selection.h"
#include "sensor_names.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    // ReadErrorReasons follows TReadStatus from Unavailable on; Ok counts nowhere but is given
    // Unavailable's index, as a reading that is no value.
    std::size_t reasonIndex(TReadStatus status) noexcept
    {
        const auto ordinal = static_cast<std::size_t>(status);
        return ordinal == 0 ? 0 : ordinal - 1;
    }

    struct TPass {
        bool ListOnly = false;
        std::chrono::nanoseconds RateWindow {}; // zero: none
        bool Listed = false;
        bool Finished = false;
        bool MissCounted = false; // its readings past a deadline are in the counters
        std::size_t Pending = 0; // readings listed but not read yet
        std::chrono::system_clock::time_point Time = std::chrono::system_clock::now();
        std::vector<TSampledSensor> Sensors;
        // A page's poll shares it: its sensors carry their descriptions, also those sampled
        // before the poll came.
        bool Describe = false;
        std::vector<std::shared_ptr<const TDescriptionText>> Descriptions; // once made
        std::size_t Described = 0; // of Sensors
        std::optional<std::string> Failure;
        bool InRead = false; // the last of Sensors is in a read, since ReadStart
        TScrapeWorker::TClock::time_point ReadStart;
    };

    // What `list --json` gives of each sensor, kept while the manager lists it: a sensor's
    // identity and properties do not change, so a pass describes only those that came.
    struct TDescriptions {
        using TDescription = std::shared_ptr<const TDescriptionText>;
        std::map<const TCustomSensor*, std::pair<std::weak_ptr<TCustomSensor>, TDescription>> Known;

        std::vector<TDescription> Of(const TSensorArray& sensors)
        {
            std::vector<TDescription> found;
            found.reserve(sensors.size());
            decltype(Known) next;
            for (const auto& sensor : sensors) {
                auto known = Known.find(sensor.get());
                TDescription description
                    = known != Known.end() && known->second.first.lock() == sensor
                    ? known->second.second
                    : std::make_shared<const TDescriptionText>(
                        DescriptionText(SensorJson(*sensor)));
                next.insert_or_assign(sensor.get(), std::pair { sensor, description });
                found.push_back(std::move(description));
            }
            Known = std::move(next);
            return found;
        }
    };

    struct TWaiter {
        TScrapeWorker::TClock::time_point Arrival;
        TScrapeWorker::TClock::time_point Deadline;
        TScrapeWorker::TAnswer Answer;
        std::shared_ptr<TPass> Pass;
    };

    struct TReader {
        std::shared_ptr<TPass> Job; // the pass it reads; none while idle
        bool Abandoned = false; // left to a read that hangs: it ends when the read returns
        bool InRead = false;
        bool MarkedHung = false;
        std::string Current; // the id of the sensor being read
    };
} // namespace

struct TScrapeWorker::TShared : std::enable_shared_from_this<TShared> {
    std::mutex Mutex; // guards everything below, and every TPass and TReader
    std::condition_variable Changed; // for the coordinator and Stop
    std::condition_variable ReaderWake;
    std::vector<TWaiter> Waiters;
    std::shared_ptr<TPass> Current;
    std::shared_ptr<TReader> Reader;
    std::multiset<std::string> HungIds; // ids of the sensors whose read has not returned
    std::size_t LiveReaders = 0;
    std::size_t StuckReaders = 0; // abandoned readers still in a read
    // Every reader's thread, the abandoned ones too: joined when the worker stops after all of
    // them ended, so that none is still leaving its thread when the process ends.
    std::vector<std::thread> ReaderThreads;
    std::size_t LastReadings = 0; // how many readings the last listing had
    TDescriptions Descriptions; // the readers' own: one reads at a time
    TReadErrorCounts Errors {};
    bool Quit = false;

    void StartPass(bool listOnly, std::chrono::nanoseconds rateWindow = {});
    TScrape Snapshot(TPass& pass, TClock::time_point arrival, bool last);
    static void RunReader(const std::shared_ptr<TShared>& shared, std::shared_ptr<TReader> self);
    void ReadPass(TReader& self, TPass& pass, TSensorArray& sensors);
    void DescribeAsked(TPass& pass, const TSensorArray& sensors);
};

void TScrapeWorker::TShared::StartPass(bool listOnly, std::chrono::nanoseconds rateWindow)
{
    if (Reader && Reader->Job) {
        // Its scrapes have all been answered and it has not returned: it hangs.
        Reader->Abandoned = true;
        if (Reader->InRead) {
            Reader->MarkedHung = true;
            HungIds.insert(Reader->Current);
            ++StuckReaders;
        }
        Reader.reset();
    }
    if (!Reader) {
        Reader = std::make_shared<TReader>();
        ++LiveReaders;
        ReaderThreads.emplace_back(&TShared::RunReader, shared_from_this(), Reader);
    }
    Current = std::make_shared<TPass>();
    Current->ListOnly = listOnly;
    Current->RateWindow = rateWindow;
    Reader->Job = Current;
    ReaderWake.notify_all();
}

TScrape TScrapeWorker::TShared::Snapshot(TPass& pass, TClock::time_point arrival, bool last)
{
    TScrape scrape;
    scrape.Time = pass.Time;
    // The last scrape of a finished pass takes what it read: nothing of it stays in memory
    // until the next pass.
    if (last && pass.Finished)
        scrape.Sensors = std::move(pass.Sensors);
    else
        scrape.Sensors = pass.Sensors;
    scrape.Failure = pass.Failure;
    if (!pass.Finished && pass.InRead && !scrape.Sensors.empty())
        scrape.Sensors.back().ReadSeconds
            += std::chrono::duration<double>(TClock::now() - pass.ReadStart).count();
    if (!pass.Finished) {
        scrape.Missed = pass.Listed ? pass.Pending : LastReadings;
        // Once a pass: the scrapes sharing it do not each count what it missed.
        if (!pass.MissCounted)
            Errors[DeadlineExceeded] += scrape.Missed;
        pass.MissCounted = true;
    }
    scrape.ReadErrors = Errors;
    scrape.DurationSeconds = std::chrono::duration<double>(TClock::now() - arrival).count();
    return scrape;
}

// Under the lock. Only a pass a page asks for describes its sensors: an exporter scraped for
// its metrics alone keeps no description.
void TScrapeWorker::TShared::DescribeAsked(TPass& pass, const TSensorArray& sensors)
{
    if (pass.Describe && pass.Descriptions.empty() && !sensors.empty())
        pass.Descriptions = Descriptions.Of(sensors);
    for (; pass.Described < pass.Sensors.size() && pass.Described < pass.Descriptions.size();
         ++pass.Described)
        pass.Sensors[pass.Described].Description = pass.Descriptions[pass.Described];
}

void TScrapeWorker::TShared::RunReader(
    const std::shared_ptr<TShared>& shared, std::shared_ptr<TReader> self)
{
    for (;;) {
        std::shared_ptr<TPass> pass;
        {
            std::unique_lock lock(shared->Mutex);
            shared->ReaderWake.wait(
                lock, [&] { return shared->Quit || self->Abandoned || self->Job != nullptr; });
            if (shared->Quit || self->Abandoned)
                break;
            pass = self->Job;
        }
        // Released on this thread, as the manager's sensors are used on it only.
        TSensorArray sensors;
        shared->ReadPass(*self, *pass, sensors);
        const std::lock_guard lock(shared->Mutex);
        if (self->Abandoned)
            break;
        shared->DescribeAsked(*pass, sensors);
        pass->Finished = true;
        self->Job.reset();
        shared->Changed.notify_all();
    }
    std::unique_lock lock(shared->Mutex);
    if (!self->Abandoned && shared->StuckReaders == 0) {
        // The manager was used by the readers only; the last one switches it off.
        lock.unlock();
        try {
            TSensorManager::Current().Deactivate();
        } catch (...) { // NOLINT(bugprone-empty-catch): a manager that never started
        }
        lock.lock();
    }
    --shared->LiveReaders;
    shared->Changed.notify_all();
}

void TScrapeWorker::TShared::ReadPass(TReader& self, TPass& pass, TSensorArray& sensors)
{
    const auto fail = [&](std::string why) {
        const std::lock_guard lock(Mutex);
        pass.Failure = std::move(why);
    };
    try {
        // Listing drains the manager's hotplug events: what came or went since the last pass.
        TSensorManager& manager = ActiveManager();
        sensors = CurrentSensors(manager);
        std::vector<std::vector<TReadingLine>> lines;
        std::vector<std::string_view> sources;
        lines.reserve(sensors.size());
        sources.reserve(sensors.size());
        std::size_t total = 0;
        for (const auto& sensor : sensors) {
            lines.push_back(ReadingLines(*sensor));
            sources.push_back(manager.SourceOf(*sensor));
            total += lines.back().size();
        }
        {
            const std::lock_guard lock(Mutex);
            LastReadings = total;
            pass.Pending = total;
            pass.Listed = true;
            if (pass.ListOnly || self.Abandoned)
                return;
            pass.Sensors.reserve(sensors.size());
            // Under the lock: a reader left to a hung listing may come back to it.
            DescribeAsked(pass, sensors);
        }
        if (pass.RateWindow > std::chrono::nanoseconds::zero()) {
            bool rates = false;
            for (const auto& sensor : sensors)
                rates = sensor->PrimeRates() || rates;
            if (rates)
                std::this_thread::sleep_for(pass.RateWindow);
        }
        for (std::size_t s = 0; s < sensors.size(); ++s) {
            const TCustomSensor& sensor = *sensors[s];
            const TSensorIdentity& id = sensor.Identity();
            TSampledSensor sampled { id.Name, std::string(CategoryName(sensor)),
                std::string(TypeText(sensor)), id.Manufacturer, id.Model, id.SerialNo, id.UniqueId,
                {}, {}, id.Device, id.Channel, id.Label, std::string(sources[s]), lines[s].size(),
                0.0, sensor.DeviceRecord() };
            {
                const std::lock_guard lock(Mutex);
                if (self.Abandoned || Quit)
                    return;
                const bool hung = HungIds.contains(id.UniqueId);
                pass.Sensors.push_back(std::move(sampled));
                DescribeAsked(pass, sensors);
                if (hung) {
                    pass.Sensors.back().Hung = true;
                    Errors[HungRead] += lines[s].size();
                    pass.Pending -= lines[s].size();
                    continue;
                }
                self.Current = id.UniqueId;
            }
            for (TReadingLine& line : lines[s]) {
                {
                    const std::lock_guard lock(Mutex);
                    self.InRead = true;
                    pass.InRead = true;
                    pass.ReadStart = TClock::now();
                }
                Reread(sensor, line);
                const auto end = TClock::now();
                const std::lock_guard lock(Mutex);
                self.InRead = false;
                pass.InRead = false;
                pass.Sensors.back().ReadSeconds
                    += std::chrono::duration<double>(end - pass.ReadStart).count();
                if (self.Abandoned) {
                    if (self.MarkedHung) {
                        HungIds.erase(HungIds.find(self.Current));
                        --StuckReaders;
                        self.MarkedHung = false;
                    }
                    return;
                }
                if (line.Reading.Status != TReadStatus::Ok)
                    ++Errors[reasonIndex(line.Reading.Status)];
                pass.Sensors.back().Readings.push_back(std::move(line));
                --pass.Pending;
            }
        }
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("an unknown error occurred");
    }
}

TScrapeWorker::TScrapeWorker()
    : shared_(std::make_shared<TShared>())
{
    coordinator_ = std::thread([shared = shared_] {
        std::unique_lock lock(shared->Mutex);
        for (;;) {
            const auto now = TClock::now();
            std::vector<std::pair<TAnswer, TScrape>> answers;
            auto& waiters = shared->Waiters;
            for (auto w = waiters.begin(); w != waiters.end();) {
                if (!w->Pass->Finished && now < w->Deadline && !shared->Quit) {
                    ++w;
                    continue;
                }
                const bool last = std::count_if(waiters.begin(), waiters.end(),
                                      [&](const TWaiter& o) { return o.Pass == w->Pass; })
                    == 1;
                answers.emplace_back(
                    std::move(w->Answer), shared->Snapshot(*w->Pass, w->Arrival, last));
                w = waiters.erase(w);
            }
            if (shared->Current && shared->Current->Finished
                && std::none_of(waiters.begin(), waiters.end(),
                    [&](const TWaiter& o) { return o.Pass == shared->Current; }))
                shared->Current.reset();
            if (!answers.empty()) {
                lock.unlock();
                for (auto& [answer, scrape] : answers)
                    answer(std::move(scrape));
                lock.lock();
                continue;
            }
            if (shared->Quit)
                break;
            if (shared->Waiters.empty()) {
                shared->Changed.wait(lock);
                continue;
            }
            auto next = shared->Waiters.front().Deadline;
            for (const TWaiter& w : shared->Waiters)
                next = std::min(next, w.Deadline);
            shared->Changed.wait_until(lock, next);
        }
    });
}

TScrapeWorker::~TScrapeWorker()
{
    if (coordinator_.joinable())
        Stop(std::chrono::seconds(1));
}

void TScrapeWorker::Submit(TClock::time_point arrival, std::chrono::nanoseconds deadline,
    TAnswer answer, TScrapeFor purpose)
{
    const std::lock_guard lock(shared_->Mutex);
    const bool shared = shared_->Current && !shared_->Current->Finished
        && std::any_of(shared_->Waiters.begin(), shared_->Waiters.end(),
            [this](const TWaiter& w) { return w.Pass == shared_->Current; });
    if (!shared)
        shared_->StartPass(false);
    if (purpose == TScrapeFor::Page)
        shared_->Current->Describe = true;
    shared_->Waiters.push_back(
        { arrival, arrival + deadline, std::move(answer), shared_->Current });
    shared_->Changed.notify_all();
}

std::optional<std::string> TScrapeWorker::Start(std::chrono::nanoseconds deadline)
{
    std::promise<TScrape> done;
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->StartPass(true);
        const auto now = TClock::now();
        shared_->Waiters.push_back({ now, now + deadline,
            [&done](TScrape scrape) { done.set_value(std::move(scrape)); }, shared_->Current });
        shared_->Changed.notify_all();
    }
    return done.get_future().get().Failure;
}

TScrape TScrapeWorker::Scrape(
    std::chrono::nanoseconds deadline, std::chrono::nanoseconds rateWindow, TScrapeFor purpose)
{
    std::promise<TScrape> done;
    const auto answer = [&done](TScrape scrape) { done.set_value(std::move(scrape)); };
    if (rateWindow <= std::chrono::nanoseconds::zero()) {
        Submit(TClock::now(), deadline, answer, purpose);
        return done.get_future().get();
    }
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->StartPass(false, rateWindow);
        shared_->Current->Describe = purpose == TScrapeFor::Page;
        const auto now = TClock::now();
        shared_->Waiters.push_back({ now, now + deadline, answer, shared_->Current });
        shared_->Changed.notify_all();
    }
    return done.get_future().get();
}

bool TScrapeWorker::Stop(std::chrono::nanoseconds grace)
{
    if (!coordinator_.joinable())
        return true;
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->Quit = true;
        shared_->Changed.notify_all();
        shared_->ReaderWake.notify_all();
    }
    coordinator_.join();
    std::unique_lock lock(shared_->Mutex);
    const bool ended
        = shared_->Changed.wait_for(lock, grace, [this] { return shared_->LiveReaders == 0; });
    std::vector<std::thread> readers = std::move(shared_->ReaderThreads);
    lock.unlock();
    for (std::thread& reader : readers) {
        if (ended)
            reader.join();
        else
            reader.detach();
    }
    return ended;
}

} // namespace sensorscope::cli
