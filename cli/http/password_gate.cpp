/*
 * Runs slow password checks on a few worker threads and remembers the good ones for a limited
 * time, under a keyed digest instead of the password. A caller asks Remembered first; where that
 * says no, Check queues a job under its address, and a worker takes the addresses in turn, checks
 * without holding the mutex and reports through the job's callback. Finished, changed under the
 * mutex, makes sure a worker and Stop never both report the same job. The state lives in a shared
 * object that each worker also holds, so a detached thread can outlast the gate.
 */
#include "password_gate.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace sensorscope::cli {

namespace {
    // explicit_bzero, because a compiler may drop a plain memset on memory that is not read again.
    void wipe(std::string& secret) noexcept
    {
        explicit_bzero(secret.data(), secret.size());
        secret.clear();
    }

    // The name's length first, so that no other name and password give the same text.
    std::string credentialText(std::string_view user, std::string_view password)
    {
        // User "a" with password "bc" gives "1:abc" and user "ab" with "c" gives "2:abc"; without
        // the length both would be "abc".
        const std::string length = std::to_string(user.size());
        std::string text;
        // Reserved at once, so that no reallocation leaves a copy of the password behind.
        text.reserve(length.size() + 1 + user.size() + password.size());
        text.append(length);
        text.push_back(':');
        text.append(user);
        text.append(password);
        return text;
    }
} // namespace

// Mac, Key, Remember, Capacity and Workers are set in the constructor, before a worker exists, and
// do not change. Everything else here that changes is guarded by Mutex.
struct TPasswordGate::TShared {
    struct TJob {
        std::string Address;
        std::shared_ptr<const TPasswordCheck> Users;
        std::string User;
        std::string Password;
        std::function<void(TVerdict)> Done;
        std::uint64_t Generation = 0;
        bool Finished = false; // under the mutex: Done has been called or is being called
    };
    // Users is only compared, never followed: a verdict counts just for the set of users it was
    // reached with.
    struct TEntry {
        const TPasswordCheck* Users = nullptr;
        TClock::time_point Expiry;
    };

    TMac Mac;
    std::string Key;
    std::chrono::nanoseconds Remember;
    std::size_t Capacity;

    mutable std::mutex Mutex;
    // Wake tells workers of a new job or of the end; Ended tells Stop that a worker has left.
    std::condition_variable Wake;
    std::condition_variable Ended;
    bool Quit = false;
    unsigned Workers = 0; // started at the first check: a configuration without users needs none
    unsigned Running = 0; // workers started that have not ended
    std::uint64_t Generation = 0;
    // An address stands in Turns exactly once while its queue holds jobs, and an emptied queue is
    // erased. Check and next keep this together.
    std::map<std::string, std::deque<std::shared_ptr<TJob>>> Queues;
    std::deque<std::string> Turns; // the addresses with checks waiting, in the order served
    // Jobs taken from their queue whose check still runs, kept here so that Stop can find them and
    // Pending can count them.
    std::set<std::shared_ptr<TJob>> Checking;
    std::map<TDigest, TEntry> Verdicts;

    // Under the mutex: the next job in the turn of the addresses, none when there is none.
    std::shared_ptr<TJob> next()
    {
        // One job for each turn, so an address with many checks cannot hold up the others: with
        // a1, a2, a3 waiting for A and then b1 for B, the order is a1, b1, a2, a3.
        while (!Turns.empty()) {
            std::string address = std::move(Turns.front());
            Turns.pop_front();
            const auto queue = Queues.find(address);
            if (queue == Queues.end() || queue->second.empty())
                continue;
            std::shared_ptr<TJob> job = std::move(queue->second.front());
            queue->second.pop_front();
            if (queue->second.empty())
                Queues.erase(queue);
            else
                Turns.push_back(std::move(address));
            return job;
        }
        return nullptr;
    }

    // Called under the mutex. Expired verdicts go first, so a live one is evicted only when the
    // map is still full. All verdicts last equally long, so the earliest expiry marks the oldest.
    void remember(const TJob& job, const TDigest& digest)
    {
        const auto now = TClock::now();
        std::erase_if(Verdicts, [now](const auto& entry) { return entry.second.Expiry <= now; });
        if (Verdicts.size() >= Capacity) {
            const auto oldest = std::min_element(Verdicts.begin(), Verdicts.end(),
                [](const auto& a, const auto& b) { return a.second.Expiry < b.second.Expiry; });
            Verdicts.erase(oldest);
        }
        Verdicts.insert_or_assign(digest, TEntry { job.Users.get(), now + Remember });
    }

    void work()
    {
        std::unique_lock lock(Mutex);
        for (;;) {
            Wake.wait(lock, [this] { return Quit || !Turns.empty(); });
            if (Quit)
                break;
            std::shared_ptr<TJob> job = next();
            if (!job)
                continue;
            Checking.insert(job);
            // Released for the slow part, so that other workers and callers can go on. Check and
            // Mac may therefore run on several threads at once.
            lock.unlock();
            const bool good = job->Users->Check(job->User, job->Password);
            std::string text = good ? credentialText(job->User, job->Password) : std::string();
            // Where Mac gives no digest, a good password is still reported as Good, only not
            // remembered.
            const std::optional<TDigest> digest = good ? Mac(Key, text) : std::nullopt;
            wipe(text);
            wipe(job->Password);
            lock.lock();
            Checking.erase(job);
            if (job->Finished)
                continue; // done with Stopped meanwhile
            job->Finished = true;
            // If Forget ran during the check, say from generation 3 to 4, the job still carries 3:
            // its caller gets the verdict, but nothing is remembered.
            if (digest && job->Generation == Generation)
                remember(*job, *digest);
            // The callback runs unlocked, so it may call the gate again without a deadlock.
            // Finished is already set, which keeps Stop from reporting the job too.
            lock.unlock();
            job->Done(good ? TVerdict::Good : TVerdict::Bad);
            lock.lock();
        }
        --Running;
        Ended.notify_all();
    }
};

unsigned PasswordWorkers() noexcept
{
    // hardware_concurrency may return 0 where it does not know, which still gives 1 worker; 6
    // threads give 3, and 16 give 4.
    return std::clamp(std::thread::hardware_concurrency() / 2, 1U, 4U);
}

TPasswordGate::TPasswordGate(
    unsigned workers, TMac mac, std::chrono::nanoseconds remember, std::size_t capacity)
    : shared_(std::make_shared<TShared>())
{
    shared_->Mac = std::move(mac);
    // Each gate draws its own key, so its digests match nothing computed by another gate.
    std::random_device random;
    shared_->Key.resize(32);
    for (char& c : shared_->Key)
        c = static_cast<char>(random());
    shared_->Remember = remember;
    // At least 1, so that remember finds an entry to evict whenever the map is full.
    shared_->Capacity = std::max<std::size_t>(capacity, 1);
    shared_->Workers = std::max(workers, 1U);
}

TPasswordGate::~TPasswordGate()
{
    // Does not wait for a running check: its job is reported as Stopped, and its worker ends later
    // on its own.
    Stop(std::chrono::nanoseconds::zero());
}

bool TPasswordGate::Remembered(
    const TPasswordCheck& users, std::string_view user, std::string_view password) const
{
    // Must build the same text as the worker does, or no digest would match. False does not mean a
    // bad password, only that Check has to decide.
    std::string text = credentialText(user, password);
    const std::optional<TDigest> digest = shared_->Mac(shared_->Key, text);
    wipe(text);
    if (!digest)
        return false;
    const std::lock_guard lock(shared_->Mutex);
    const auto found = shared_->Verdicts.find(*digest);
    // Expiry is tested here as well, because expired entries stay in the map until the next good
    // check is remembered.
    return found != shared_->Verdicts.end() && found->second.Users == &users
        && TClock::now() < found->second.Expiry;
}

void TPasswordGate::Check(std::string address, std::shared_ptr<const TPasswordCheck> users,
    std::string user, std::string password, std::function<void(TVerdict)> done)
{
    auto job = std::make_shared<TShared::TJob>();
    job->Address = address;
    job->Users = std::move(users);
    job->User = std::move(user);
    job->Password = std::move(password);
    job->Done = std::move(done);
    {
        const std::lock_guard lock(shared_->Mutex);
        if (!shared_->Quit) {
            job->Generation = shared_->Generation;
            auto& queue = shared_->Queues[address];
            if (queue.empty())
                shared_->Turns.push_back(std::move(address));
            queue.push_back(std::move(job));
            // The first check starts all the workers. Raising Running after the thread has started
            // is in order, since a worker needs the mutex held here before it can lower it.
            for (; shared_->Running < shared_->Workers; ++shared_->Running)
                // Each worker holds the shared state: one left inside a slow hash at the end
                // may outlive the gate.
                std::thread([shared = shared_] { shared->work(); }).detach();
            shared_->Wake.notify_one();
            return;
        }
    }
    // Reached only after Stop, with the job not moved away. The callback then runs on the caller's
    // own thread, after the lock is released.
    wipe(job->Password);
    job->Done(TVerdict::Stopped);
}

void TPasswordGate::Forget()
{
    const std::lock_guard lock(shared_->Mutex);
    ++shared_->Generation;
    shared_->Verdicts.clear();
}

bool TPasswordGate::Stop(std::chrono::nanoseconds wait)
{
    std::vector<std::shared_ptr<TShared::TJob>> stopped;
    std::unique_lock lock(shared_->Mutex);
    shared_->Quit = true;
    for (auto& [address, queue] : shared_->Queues) {
        // Only waiting jobs are wiped here; a worker may still be reading the password of one in
        // Checking, and wipes it itself.
        for (const auto& job : queue)
            wipe(job->Password);
        stopped.insert(stopped.end(), queue.begin(), queue.end());
    }
    shared_->Queues.clear();
    shared_->Turns.clear();
    stopped.insert(stopped.end(), shared_->Checking.begin(), shared_->Checking.end());
    // Marks each job finished and drops those that already were, so a second Stop, such as the
    // destructor's, does not report a job again.
    std::erase_if(stopped, [](const auto& job) { return std::exchange(job->Finished, true); });
    shared_->Verdicts.clear();
    shared_->Wake.notify_all();
    lock.unlock();
    for (const auto& job : stopped)
        job->Done(TVerdict::Stopped);
    lock.lock();
    // True once every started worker has ended, at once where none was started; false if a check
    // outlasts `wait`.
    return shared_->Ended.wait_for(lock, wait, [this] { return shared_->Running == 0; });
}

std::size_t TPasswordGate::Pending() const
{
    const std::lock_guard lock(shared_->Mutex);
    // A check still running after Stop counts until its worker comes back, though its caller has
    // had Stopped.
    std::size_t pending = shared_->Checking.size();
    for (const auto& [address, queue] : shared_->Queues)
        pending += queue.size();
    return pending;
}

} // namespace sensorscope::cli
