// The Python Manager: the counted activation of the process-wide sensor manager.
#pragma once

#include "module_objects.h"
#include "picking.h"
#include "sensor_names.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sensorscope::python {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

// The longest timeout a wait takes as given (a year); longer ones, inf among them, wait as long;
// a negative one or NaN looks once.
constexpr double MaxWait = 365.0 * 24 * 3600;
// How often a wait looks for sensors that came or went, and lets Python handle a signal.
constexpr std::chrono::milliseconds WaitStep { 50 };

// Each Manager counts its own entries in depth_, while the framework's Entered is the sum over
// them all: the first entry switches the sensor manager on and the last one given back switches it
// off. The listing methods need an Enter first. They collect sensors under the lock and build the
// TPySensor objects after it is released.
class TPyManager {
public:
    TPyManager() = default;
    // A copy would carry a depth_ that was never added to Entered, and its destructor would
    // subtract those entries a second time.
    TPyManager(const TPyManager&) = delete;
    TPyManager& operator=(const TPyManager&) = delete;
    // A Manager dropped while entered (its with block never left) gives its entries back.
    // The lock is taken with the GIL held: whoever holds the lock never waits for the GIL.
    ~TPyManager()
    {
        if (depth_ == 0)
            return;
        TFramework& f = framework();
        const std::lock_guard guard(f.Lock);
        // All nested entries go at once: with depth_ 2 and Entered 3, one is left and the manager
        // stays on.
        f.Entered -= depth_;
        if (f.Entered == 0 && f.Manager != nullptr)
            f.Manager->Deactivate();
    }

    TPyManager& Enter()
    {
        {
            const TLocked locked;
            TFramework& f = framework();
            if (f.Entered == 0) {
                TSensorManager* manager = nullptr;
                try {
                    manager = &TSensorManager::Current();
                } catch (const ESensorManagerException& e) {
                    throw EModule(TErrorKind::NoManager, oneLine(e.what()));
                }
                try {
                    manager->Activate();
                } catch (const ESensorManagerException& e) {
                    throw EModule(TErrorKind::Activation,
                        oneLine(std::string("cannot switch the sensor manager on: ") + e.what()));
                } catch (const std::exception& e) {
                    throw EModule(TErrorKind::Activation,
                        oneLine(std::string("cannot switch the sensor manager on: ") + e.what()));
                }
                // Set only after Activate has succeeded, so a failed Enter changes no count and
                // needs no Exit. The new generation makes the hwmon class table scan again.
                f.Manager = manager;
                ++f.Generation;
            }
            ++f.Entered;
            ++depth_;
            // A failed listing does not fail the entry. With seen_ empty, the next WaitForChanges
            // reports every sensor it lists as appeared.
            try {
                seen_ = idsOf(listAll(f));
            } catch (...) {
                seen_.clear();
            }
        }
        return *this;
    }

    void Exit()
    {
        // Without this test, an unpaired Exit would take away an entry that another Manager holds.
        if (depth_ == 0)
            throw EModule(TErrorKind::Closed, "this Manager is not entered");
        const TLocked locked;
        TFramework& f = framework();
        --depth_;
        if (--f.Entered == 0 && f.Manager != nullptr)
            f.Manager->Deactivate();
    }

    [[nodiscard]] bool Active() const { return depth_ > 0; }

    std::vector<std::shared_ptr<TPySensor>> Sensors(
        const std::optional<std::string>& category, const std::vector<std::string>& names)
    {
        checkEntered();
        std::vector<TListed> listed;
        // Stays empty when no names or category narrow the choice, which the loop below takes as
        // everything picked. Otherwise its indexes are those of listed.
        std::vector<bool> picked;
        {
            const TLocked locked;
            listed = listAll(framework());
            sensorscope::TPick pick { names, category };
            if (!pick.All()) {
                TSensorArray sensors;
                std::vector<std::string_view> categories;
                for (const TListed& entry : listed) {
                    sensors.push_back(entry.Sensor);
                    categories.push_back(sensorscope::CategoryName(*entry.Sensor));
                }
                std::vector<std::string> unmatched;
                picked = sensorscope::PickFlags(
                    sensorscope::SensorKeys(sensors), categories, pick, &unmatched);
                if (!unmatched.empty())
                    throw EModule(
                        TErrorKind::NoMatch, oneLine(sensorscope::NothingPicked(pick, unmatched)));
            }
            // Takes the whole listing, not just the picked sensors, so that a later wait does not
            // report the others as new. It must come before the entries are moved out below; when
            // nothing matches, the throw above leaves seen_ as it was.
            seen_ = idsOf(listed);
        }
        std::vector<std::shared_ptr<TPySensor>> result;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (picked.empty() || picked[i])
                result.push_back(std::make_shared<TPySensor>(std::move(listed[i])));
        }
        return result;
    }

    // The sensors of one source, for compat: no picking, and no Sensor made for the others.
    std::vector<std::shared_ptr<TPySensor>> SensorsOf(const std::string& source)
    {
        // Unlike Sensors, this leaves seen_ alone, so a call here hides no change from
        // WaitForChanges.
        checkEntered();
        std::vector<TListed> listed;
        {
            const TLocked locked;
            listed = listAll(framework(), source);
        }
        std::vector<std::shared_ptr<TPySensor>> result;
        for (TListed& entry : listed)
            result.push_back(std::make_shared<TPySensor>(std::move(entry)));
        return result;
    }

    TChanges WaitForChanges(std::optional<double> timeout)
    {
        checkEntered();
        const auto start = std::chrono::steady_clock::now();
        // NaN > 0.0 is false, so NaN becomes 0.0. The cap comes before the cast because infinite
        // seconds do not fit the clock's integer count.
        const auto end = timeout ? start
                + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(
                        *timeout > 0.0 ? std::min(*timeout, MaxWait) : 0.0))
                                 : std::chrono::steady_clock::time_point::max();
        for (;;) {
            std::vector<TListed> appeared;
            std::vector<std::string> vanished;
            bool changed = false;
            {
                const TLocked locked;
                std::vector<TListed> listed = listAll(framework());
                std::set<std::string> now = idsOf(listed);
                changed = now != seen_;
                if (changed) {
                    // With seen_ {a, b} and now {b, c}, a has vanished and c has appeared. Both
                    // loops need the old seen_, so it is replaced after them. A sensor that goes
                    // and returns between two looks is not noticed.
                    for (const std::string& id : seen_) {
                        if (!now.contains(id))
                            vanished.push_back(id);
                    }
                    for (TListed& entry : listed) {
                        if (!seen_.contains(entry.Sensor->UniqueId()))
                            appeared.push_back(std::move(entry));
                    }
                    seen_ = std::move(now);
                }
            }
            // Python objects only once the lock is gone: see TLocked.
            if (changed) {
                TChanges changes;
                changes.Vanished = std::move(vanished);
                for (TListed& entry : appeared)
                    changes.Appeared.push_back(std::make_shared<TPySensor>(std::move(entry)));
                return changes;
            }
            const auto now = std::chrono::steady_clock::now();
            // Tested after the look, so a zero timeout still reports a change that is already
            // there.
            if (now >= end)
                return {};
            {
                // Lets other Python threads run during the sleep. The scope must end before
                // PyErr_CheckSignals, which needs the GIL. With 20 ms left, the sleep is 20 ms,
                // not the full step.
                const py::gil_scoped_release release;
                std::this_thread::sleep_for(
                    std::min<std::chrono::steady_clock::duration>(WaitStep, end - now));
            }
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            // Another thread may have exited this Manager while the GIL was released.
            checkEntered();
        }
    }

private:
    void checkEntered() const
    {
        if (depth_ == 0)
            throw EModule(TErrorKind::Closed,
                "this Manager is not entered: use it as \"with sensorscope.Manager() as m:\"");
    }

    int depth_ = 0;
    // Ids from the last Enter, Sensors or reported change: what the next wait compares with.
    std::set<std::string> seen_;
};

} // namespace sensorscope::python
