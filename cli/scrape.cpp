#include "scrape.h"

#include "selection.h"
#include "sensor_names.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    std::size_t reasonIndex(TReadStatus status) noexcept
    {
        switch (status) {
        case TReadStatus::PermissionDenied:
            return 1;
        case TReadStatus::DeviceGone:
            return 2;
        case TReadStatus::NoData:
            return 3;
        case TReadStatus::Invalid:
            return 4;
        case TReadStatus::TimedOut:
            return 5;
        case TReadStatus::Fault:
            return 6;
        case TReadStatus::Ok:
        case TReadStatus::Unavailable:
            break;
        }
        return 0;
    }
} // namespace

struct TScrapeWorker::TJob {
    std::mutex Mutex; // guards everything below
    std::condition_variable Done;
    bool Started = false;
    bool Finished = false;
    bool Abandoned = false; // the scrape stopped waiting: read no further
    bool ListOnly = false;
    std::chrono::nanoseconds RateWindow {}; // zero: none
    std::size_t Pending = 0; // readings listed but not read yet
    std::vector<TSampledSensor> Sensors;
    std::optional<std::string> Failure;
};

struct TScrapeWorker::TShared {
    std::mutex Mutex; // guards everything below
    std::condition_variable Wake;
    std::condition_variable Exited;
    std::deque<std::shared_ptr<TJob>> Queue;
    bool Quit = false;
    bool HasExited = false;
    std::size_t LastReadings = 0; // how many readings the last listing had
    TReadErrorCounts Errors {};
};

TScrapeWorker::TScrapeWorker()
    : shared_(std::make_shared<TShared>())
{
    thread_ = std::thread([shared = shared_] {
        for (;;) {
            std::shared_ptr<TJob> job;
            {
                std::unique_lock lock(shared->Mutex);
                shared->Wake.wait(lock, [&] { return shared->Quit || !shared->Queue.empty(); });
                if (shared->Quit)
                    break;
                job = std::move(shared->Queue.front());
                shared->Queue.pop_front();
            }
            read(*shared, *job);
        }
        // The manager was used on this thread only; it is switched off here too.
        try {
            TSensorManager::Current().Deactivate();
        } catch (...) { // NOLINT(bugprone-empty-catch): a manager that never started
        }
        const std::lock_guard lock(shared->Mutex);
        shared->HasExited = true;
        shared->Exited.notify_all();
    });
}

TScrapeWorker::~TScrapeWorker()
{
    if (thread_.joinable())
        Stop(std::chrono::seconds(1));
}

bool TScrapeWorker::Stop(std::chrono::nanoseconds grace)
{
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(shared_->Mutex);
    shared_->Quit = true;
    shared_->Wake.notify_all();
    const bool exited
        = shared_->Exited.wait_for(lock, grace, [this] { return shared_->HasExited; });
    lock.unlock();
    if (exited)
        thread_.join();
    else
        thread_.detach();
    return exited;
}

void TScrapeWorker::read(TShared& shared, TJob& job)
{
    {
        const std::lock_guard lock(job.Mutex);
        if (job.Abandoned)
            return;
        job.Started = true;
    }
    const auto finish = [&job](std::optional<std::string> failure) {
        const std::lock_guard lock(job.Mutex);
        job.Failure = std::move(failure);
        job.Finished = true;
        job.Done.notify_all();
    };
    try {
        // Listing drains the manager's hotplug events: what came or went since the last scrape.
        TSensorArray sensors = CurrentSensors(ActiveManager());
        std::vector<std::vector<TReadingLine>> lines;
        lines.reserve(sensors.size());
        std::size_t total = 0;
        for (const auto& sensor : sensors) {
            lines.push_back(ReadingLines(*sensor));
            total += lines.back().size();
        }
        {
            const std::lock_guard lock(shared.Mutex);
            shared.LastReadings = total;
        }
        if (job.ListOnly) {
            finish(std::nullopt);
            return;
        }
        {
            const std::lock_guard lock(job.Mutex);
            job.Pending = total;
        }
        if (job.RateWindow > std::chrono::nanoseconds::zero()) {
            bool rates = false;
            for (const auto& sensor : sensors)
                rates = sensor->PrimeRates() || rates;
            if (rates)
                std::this_thread::sleep_for(job.RateWindow);
        }
        for (std::size_t s = 0; s < sensors.size(); ++s) {
            const TCustomSensor& sensor = *sensors[s];
            const TSensorIdentity& id = sensor.Identity();
            TSampledSensor sampled { id.Name, std::string(CategoryName(sensor)),
                std::string(TypeText(sensor)), id.Manufacturer, id.Model, id.SerialNo, id.UniqueId,
                {} };
            {
                const std::lock_guard lock(job.Mutex);
                if (job.Abandoned)
                    return;
                job.Sensors.push_back(std::move(sampled));
            }
            for (TReadingLine& line : lines[s]) {
                Reread(sensor, line);
                const std::lock_guard lock(job.Mutex);
                if (job.Abandoned)
                    return;
                job.Sensors.back().Readings.push_back(std::move(line));
                --job.Pending;
            }
        }
        finish(std::nullopt);
    } catch (const std::exception& e) {
        finish(std::string(e.what()));
    } catch (...) {
        finish(std::string("an unknown error occurred"));
    }
}

std::optional<std::string> TScrapeWorker::Start(std::chrono::nanoseconds deadline)
{
    auto job = std::make_shared<TJob>();
    job->ListOnly = true;
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->Queue.push_back(job);
    }
    shared_->Wake.notify_all();
    std::unique_lock lock(job->Mutex);
    job->Done.wait_for(lock, deadline, [&] { return job->Finished; });
    job->Abandoned = true;
    return job->Failure;
}

TScrape TScrapeWorker::Scrape(
    std::chrono::nanoseconds deadline, std::chrono::nanoseconds rateWindow)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    auto job = std::make_shared<TJob>();
    job->RateWindow = rateWindow;
    {
        const std::lock_guard lock(shared_->Mutex);
        shared_->Queue.push_back(job);
    }
    shared_->Wake.notify_all();

    TScrape scrape;
    bool started = false;
    {
        std::unique_lock lock(job->Mutex);
        job->Done.wait_until(lock, start + deadline, [&] { return job->Finished; });
        job->Abandoned = true;
        started = job->Started;
        scrape.Sensors = std::move(job->Sensors);
        scrape.Failure = std::move(job->Failure);
        scrape.Missed = job->Finished ? 0 : job->Pending;
    }
    const std::lock_guard lock(shared_->Mutex);
    if (!started) {
        // Still queued behind a read that hangs: nothing of this scrape was read.
        std::erase(shared_->Queue, job);
        scrape.Missed = shared_->LastReadings;
    }
    for (const TSampledSensor& sensor : scrape.Sensors) {
        for (const TReadingLine& line : sensor.Readings) {
            if (!line.Reading.Ok())
                ++shared_->Errors[reasonIndex(line.Reading.Status)];
        }
    }
    shared_->Errors[DeadlineExceeded] += scrape.Missed;
    scrape.ReadErrors = shared_->Errors;
    scrape.DurationSeconds = std::chrono::duration<double>(clock::now() - start).count();
    return scrape;
}

} // namespace sensorscope::cli
