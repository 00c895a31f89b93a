// sensorscope._sensorscope: the process-wide sensor manager, its sensors and their readings for
// Python, over the reading model and the picking that the command-line tool uses.
//
// Threads: every call into the framework holds one lock, taken with the GIL released, and
// builds no Python object while it holds it; so calls from several threads are safe and run
// one at a time, while other Python threads go on. The GIL is never taken under the lock.
#include "errors.h"
#include "picking.h"
#include "readings.h"
#include "sensor_names.h"

#include "platform/sensors/sensors.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

// The module's exceptions, by what went wrong; each is a Python class of its own.
enum class TErrorKind : std::uint8_t { Error, NoManager, Activation, Closed, NoMatch, Usage };
// Equals the number of TErrorKind enumerators, Error (0) to Usage (5), and sizes errorClasses. A
// new kind needs this raised and a class registered in the module's init below, since the
// translator indexes the array by the kind's value.
inline constexpr int ErrorKindCount = 6;

// Carries just a kind and a C++ string, no Python object, so it can be thrown under TLocked, where
// the GIL is not held. The translator registered in the module's init makes the Python exception
// of it once the stack has unwound and the GIL is back.
class EModule : public std::runtime_error {
public:
    EModule(TErrorKind kind, const std::string& what)
        : std::runtime_error(what)
        , Kind(kind)
    { }
    TErrorKind Kind;
};

// Indexed by TErrorKind and filled once, while the module is initialised. Each entry keeps the
// reference that creating the class returned, so the pointers stay valid even if Python code
// deletes the module's attribute.
PyObject* errorClasses[ErrorKindCount] = {};

// A message on one line, as the command-line tool gives its messages.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The one lock of the framework, and what the Python side knows of the manager's state.
struct TFramework {
    // Guards the three fields below as well as the calls into the framework. It is not recursive:
    // code that runs under it, such as listAll or checkOpen, must not make another TLocked.
    std::mutex Lock;
    int Entered = 0; // Manager contexts entered and not yet left, over all threads
    std::uint64_t Generation = 0; // counts activations: a sensor is valid in its own only
    // Set by the first activation and kept after Deactivate, so a non-null pointer does not mean
    // the manager is on. That is why the checks look at Entered too.
    TSensorManager* Manager = nullptr;
};

// Created on the first call; C++ initialises a function's static once even when several threads
// arrive together, so this needs no lock of its own.
TFramework& framework()
{
    // Never destroyed: a Manager left entered at interpreter exit must not meet a dead lock.
    static auto* instance = new TFramework;
    return *instance;
}

// Holds the framework's lock with the GIL released; the GIL comes back after the lock is gone.
class TLocked {
public:
    // release_ is missing from the list but is still constructed first, being declared first. The
    // constructing thread must hold the GIL, since releasing it is the first thing that happens
    // here.
    TLocked()
        : guard_(framework().Lock)
    { }

private:
    // The order of these two members matters. The GIL is released before the wait for the lock,
    // and on destruction guard_ unlocks before release_ takes the GIL back. Swapped, a thread
    // could wait for the GIL while holding the lock, as another waits for the lock with the GIL
    // held: a deadlock.
    py::gil_scoped_release release_;
    std::unique_lock<std::mutex> guard_;
};

// The device a sensor belongs to: its record, as its source filled it.
struct TDevice {
    std::string Key;
    std::string Heading;
    std::string Adapter;
    std::string Bus;
    // Compares all four strings. The Python __hash__ uses Key and Heading alone, a subset of them,
    // so equal devices hash alike, as dicts and sets require.
    bool operator==(const TDevice&) const = default;
};

// What the module knows of a listed sensor beyond the framework's object.
struct TListed {
    // Shared ownership keeps the object alive after the manager is switched off, so a Python
    // Sensor can still give its name. Whether it may be read is a separate question, which
    // TPySensor::checkOpen answers.
    std::shared_ptr<TCustomSensor> Sensor;
    // The value of TFramework::Generation at the time of listing; checkOpen compares the two
    // before each read.
    std::uint64_t Generation = 0;
    // Source, Device and Label are copied while the lock is held, so the Python properties for
    // them answer later without taking it.
    std::string Source;
    TDevice Device;
    std::string Label;
};

// Every sensor the manager knows now, with its device, or those of one source; under the lock.
std::vector<TListed> listAll(const TFramework& f, std::optional<std::string_view> source = {})
{
    // Both tests are needed: Manager is null before the first activation, while after the last
    // Exit it is still set and just Entered is 0.
    if (f.Manager == nullptr || f.Entered == 0)
        throw EModule(TErrorKind::Closed, "the sensor manager is off: enter a Manager first");
    TSensorArray sensors;
    // The framework's exception becomes an EModule here, which gives the message its context and
    // folds it onto one line.
    try {
        sensors = f.Manager->GetSensors();
    } catch (const ESensorManagerException& e) {
        throw EModule(
            TErrorKind::Error, oneLine(std::string("cannot list the sensors: ") + e.what()));
    }
    // Filters before the records are copied, so sensors of other sources cost nothing more than
    // the SourceOf call. Without a source the whole listing stays.
    if (source)
        std::erase_if(sensors,
            [&f, source](const auto& sensor) { return f.Manager->SourceOf(*sensor) != *source; });
    std::vector<TListed> listed(sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const TDeviceRecord& device = sensors[i]->Device();
        listed[i].Device = { device.Key, device.Heading, device.Adapter, device.Bus };
        listed[i].Label = sensors[i]->Label();
        listed[i].Source = std::string(f.Manager->SourceOf(*sensors[i]));
        // The pointer is moved out last, after the lines above have used sensors[i] for the
        // device, label and source. Moving it earlier would leave them dereferencing null.
        listed[i].Sensor = std::move(sensors[i]);
        listed[i].Generation = f.Generation;
    }
    return listed;
}

// A reading as Python gets it.
struct TPyReading {
    // The struct owns Python objects, so it may be created, copied and destroyed only with the GIL
    // held. Code under the lock therefore works with cli::TReadingLine, and toPython converts once
    // the lock is gone.
    std::string Name;
    py::object Value; // float, str or None
    std::string Unit;
    std::string Status;
    bool Extra = false;
    bool IsText = false;
    py::object Source; // str or None
    py::object Reason;
    py::object Word;
    std::string Role; // "value", "limit" or "state"
    py::dict Limits;
    py::list Alarms;
    py::dict LimitErrors;
    bool Ok = false;
};

// Lets Python tell "nothing to say" from a text: an empty string becomes None. Needs the GIL, like
// everything that makes a py::object.
py::object textOrNone(const std::string& text)
{
    return text.empty() ? py::object(py::none()) : py::object(py::str(text));
}

// Needs the GIL and must run outside TLocked. It works on a finished copy of the reading and calls
// nothing on the sensor, so no lock is needed for it.
TPyReading toPython(const cli::TReadingLine& line)
{
    const TReading& r = line.Reading;
    TPyReading out;
    out.Name = line.Name;
    out.Unit = std::string(UnitSymbol(line.Unit));
    out.Status = std::string(ReadStatusText(r.Status));
    out.Extra = line.Extra;
    out.IsText = r.IsText;
    out.Ok = r.Ok();
    // The status is tested before the kind of value, so a failed reading gives None whether it is
    // a text or a number, and a leftover number in r.Value never reaches Python as if it had been
    // measured.
    if (!r.Ok())
        out.Value = py::none();
    else if (r.IsText)
        out.Value = py::str(r.Text);
    else
        out.Value = py::float_(r.Value);
    out.Source = textOrNone(r.Source);
    out.Reason = textOrNone(r.Reason);
    out.Word = r.Word.empty() ? py::object(py::none()) : py::object(py::str(r.Word));
    // Has no default case, so that a compiler can warn when TReadingRole gains a value this switch
    // does not name; until then Role would stay empty for it.
    switch (System::Sensors::MeaningInfo(line.Meaning).Role) {
    case System::Sensors::TReadingRole::Limit:
        out.Role = "limit";
        break;
    case System::Sensors::TReadingRole::State:
        out.Role = "state";
        break;
    case System::Sensors::TReadingRole::Value:
        out.Role = "value";
        break;
    }
    // Dict entries go in one by one in the order of r.Limits, and Python dicts keep insertion
    // order. Two limits of the same name would leave the later value in the earlier place.
    for (const TLimit& limit : r.Limits)
        out.Limits[py::str(limit.Name)] = py::float_(limit.Value);
    for (const std::string& alarm : r.Alarms)
        out.Alarms.append(py::str(alarm));
    for (const TLimitError& error : r.LimitErrors)
        out.LimitErrors[py::str(error.Name)] = py::str(error.Reason);
    return out;
}

// How long a read may take in all, as `show` bounds it.
constexpr std::chrono::seconds ReadTimeout { 10 };
// What a rate (a power from an energy counter) is measured over on a sensor's first read.
constexpr std::chrono::milliseconds RateWindow { 250 };

// A listed sensor as a Python object. It pairs the record listAll made with the state of the first
// read; each access to the device goes through TLocked, and Read also checks that the activation
// which listed the sensor still lasts.
class TPySensor {
public:
    explicit TPySensor(TListed listed)
        : listed_(std::move(listed))
    { }

    [[nodiscard]] const TCustomSensor& Sensor() const { return *listed_.Sensor; }
    [[nodiscard]] const TListed& Listed() const { return listed_; }

    // Who the sensor is, with maker, model and serial looked up on the device at the first ask.
    [[nodiscard]] const TSensorIdentity& Identity() const
    {
        // There is no checkOpen here, so maker, model, serial and channel do not raise ClosedError
        // after the Manager was left. The reference returned outlives the lock, which is possible
        // because listed_ keeps the sensor that holds the identity alive.
        const TCustomSensor& sensor = *listed_.Sensor;
        const TLocked locked;
        return sensor.Identity();
    }

    // Works in up to two locked steps. A sensor without rates is read at once; one with rates
    // takes a first sample, waits 250 ms with neither lock nor GIL, then locks again and reads.
    // The conversion to Python objects comes last, after the lock is released.
    [[nodiscard]] std::vector<TPyReading> Read()
    {
        // Declared outside the locked blocks so that the plain C++ results survive them and can be
        // converted with the GIL held.
        std::vector<cli::TReadingLine> lines;
        bool primed = false;
        {
            const TLocked locked;
            checkOpen();
            // A rate (a power from an energy counter) needs an interval: the first read of a
            // sensor takes its first sample, then waits as show does, without the lock.
            if (!primed_) {
                // Set before the call, so priming is tried once per object even if PrimeRates
                // throws. It is changed under the lock: a second thread that reads the same Sensor
                // during the first one's wait finds it true and reads without waiting.
                primed_ = true;
                primed = listed_.Sensor->PrimeRates();
            }
            if (!primed)
                lines = readNow();
        }
        if (primed) {
            {
                // Sleeping without the lock lets other threads use the framework during the
                // interval, and without the GIL lets other Python code run.
                const py::gil_scoped_release release;
                std::this_thread::sleep_for(RateWindow);
            }
            const TLocked locked;
            // Checked a second time because the lock was free during the wait: another thread may
            // have left the last Manager meanwhile, and then the sensor's readers are closed.
            checkOpen();
            lines = readNow();
        }
        std::vector<TPyReading> readings;
        readings.reserve(lines.size());
        for (const cli::TReadingLine& line : lines)
            readings.push_back(toPython(line));
        return readings;
    }

private:
    // Under the lock: the sensor's readers are open while the activation that listed it lasts.
    void checkOpen() const
    {
        // The count alone is not enough. A sensor listed in activation 1 is stale once the last
        // Manager was left and a new one entered: Entered is 1 again, but Generation is 2 and the
        // sensor still holds 1, so the caller is told to list again.
        const TFramework& f = framework();
        if (f.Entered == 0 || f.Generation != listed_.Generation)
            throw EModule(TErrorKind::Closed,
                oneLine("the Manager that listed " + listed_.Sensor->Name()
                    + " was closed since: list the sensors again in an entered Manager"));
    }

    // Under the lock.
    [[nodiscard]] std::vector<cli::TReadingLine> readNow() const
    {
        // Fixed once at the start, so the ten seconds bound the whole sensor and not each reading.
        // Time spent waiting for the lock or for the rate interval does not count, as both are
        // over by now. The callback turns false when the time is used up.
        const auto deadline = std::chrono::steady_clock::now() + ReadTimeout;
        return cli::ReadSensor(
            *listed_.Sensor, [deadline] { return std::chrono::steady_clock::now() < deadline; });
    }

    TListed listed_;
    // Belongs to this object, not to the framework's sensor: listing again makes new TPySensor
    // objects, whose first read calls PrimeRates again.
    bool primed_ = false;
};

// What appeared and went since a Manager last looked.
struct TChanges {
    std::vector<std::shared_ptr<TPySensor>> Appeared;
    std::vector<std::string> Vanished;
};

// A set compares by content whatever the listing order, so a mere reordering does not count as a
// change in WaitForChanges. The callers hold the lock.
std::set<std::string> idsOf(const std::vector<TListed>& listed)
{
    std::set<std::string> ids;
    for (const TListed& entry : listed)
        ids.insert(entry.Sensor->UniqueId());
    return ids;
}

// The longest timeout a wait takes as given (a year); longer ones, inf among them, wait as long;
// a negative one or NaN looks once.
constexpr double MaxWait = 365.0 * 24 * 3600;
// How often a wait looks for sensors that came or went, and lets Python handle a signal.
constexpr std::chrono::milliseconds WaitStep { 50 };

// One user's handle on the process-wide manager. Enter and Exit keep two counts in step, depth_
// for this object and TFramework::Entered for the process; the manager is on while the latter is
// above 0. seen_ remembers the last full listing, against which WaitForChanges compares.
class TPyManager {
public:
    TPyManager() = default;
    // A copy would carry depth_ along, and its destructor would give back entries that were
    // counted only once.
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
        // Gives back all nested entries at once: an object entered twice and dropped takes 2 off
        // the count. Other Managers' entries remain, and the manager is switched off only if none
        // are left.
        f.Entered -= depth_;
        if (f.Entered == 0 && f.Manager != nullptr)
            f.Manager->Deactivate();
    }

    // Switches the manager on for the first entry in the process and otherwise just counts. Both
    // counts are raised after the steps that can throw, so a failed entry leaves nothing to undo
    // and the next Enter tries the activation again.
    TPyManager& Enter()
    {
        {
            const TLocked locked;
            TFramework& f = framework();
            if (f.Entered == 0) {
                TSensorManager* manager = nullptr;
                try {
                    // Kept apart from Activate so that the two failures get different Python
                    // classes: NoManagerError when there is no manager at all, ActivationError
                    // when there is one that does not start.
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
                // Reached only after a successful activation. The first one makes Generation 1, so
                // 0 never belongs to a listed sensor; THwmonClasses relies on that for its first
                // lookup.
                f.Manager = manager;
                ++f.Generation;
            }
            ++f.Entered;
            ++depth_;
            // Takes the baseline for the first wait_for_changes, and must follow ++Entered because
            // listAll refuses while the count is 0. A failure is swallowed: the entry is already
            // counted, and Python does not call __exit__ when __enter__ raises, so throwing would
            // keep the manager on. With seen_ empty, the next wait reports the sensors present as
            // appeared.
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
        if (depth_ == 0)
            throw EModule(TErrorKind::Closed, "this Manager is not entered");
        const TLocked locked;
        TFramework& f = framework();
        --depth_;
        // The last entry of the process switches the manager off. Sensor objects that Python still
        // holds stay allocated, but their next read fails in checkOpen.
        if (--f.Entered == 0 && f.Manager != nullptr)
            f.Manager->Deactivate();
    }

    [[nodiscard]] bool Active() const { return depth_ > 0; }

    // Lists under the lock, picks by name and category, and makes the Python-side objects after
    // the lock is gone. Sensors, categories and flags are parallel arrays: index i means the same
    // sensor in each.
    std::vector<std::shared_ptr<TPySensor>> Sensors(
        const std::optional<std::string>& category, const std::vector<std::string>& names)
    {
        // Tests this object's own entry. Another Manager being entered would satisfy listAll, but
        // not this.
        checkEntered();
        std::vector<TListed> listed;
        // Left empty when there is nothing to pick by; the loop at the end takes that as "all of
        // them".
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
                // Thrown before seen_ is updated, so a call that fails on an unknown name leaves
                // the baseline of wait_for_changes as it was.
                if (!unmatched.empty())
                    throw EModule(
                        TErrorKind::NoMatch, oneLine(sensorscope::NothingPicked(pick, unmatched)));
            }
            // Remembers the whole listing, not just the sensors picked. Otherwise asking for one
            // category would make the next wait report the sensors of all others as new.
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
        checkEntered();
        std::vector<TListed> listed;
        {
            const TLocked locked;
            // seen_ is deliberately left alone: the listing covers one source, and as a baseline
            // it would make the other sources' sensors look newly arrived.
            listed = listAll(framework(), source);
        }
        std::vector<std::shared_ptr<TPySensor>> result;
        for (TListed& entry : listed)
            result.push_back(std::make_shared<TPySensor>(std::move(entry)));
        return result;
    }

    // Polls: looks under the lock, returns if the set of ids differs from seen_, otherwise sleeps
    // a step without lock or GIL and looks again. Something that comes and goes between two looks
    // is not noticed, nor is a device replaced by one with the same id.
    TChanges WaitForChanges(std::optional<double> timeout)
    {
        checkEntered();
        const auto start = std::chrono::steady_clock::now();
        // NaN > 0.0 is false, so NaN gives a wait of 0 like a negative number does. The cap by
        // MaxWait comes before the cast, because infinity would not fit the clock's integer
        // duration. Without a timeout the end is the largest time point, which is never reached.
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
                    // With seen_ {a, b} and now {b, c}, this loop gives a as vanished and the next
                    // one gives c as appeared. Only ids are reported for what went, as the listing
                    // no longer has a sensor for them.
                    for (const std::string& id : seen_) {
                        if (!now.contains(id))
                            vanished.push_back(id);
                    }
                    for (TListed& entry : listed) {
                        if (!seen_.contains(entry.Sensor->UniqueId()))
                            appeared.push_back(std::move(entry));
                    }
                    // Must come after both loops, since the second still compares with the old
                    // seen_. From here on the change counts as reported, and the next wait starts
                    // from this listing.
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
            // The time is tested after a look, never before, so a timeout of 0 still compares
            // once. An empty TChanges, false in Python, means the time ran out.
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return {};
            {
                // The last step is cut to what remains: a timeout of 0.12 s sleeps about 50, 50
                // and 20 ms, with a look after each.
                const py::gil_scoped_release release;
                std::this_thread::sleep_for(
                    std::min<std::chrono::steady_clock::duration>(WaitStep, end - now));
            }
            // Needs the GIL, which the block above has just taken back. Python runs its signal
            // handlers here; if one raises, as Ctrl-C does with KeyboardInterrupt, the pending
            // exception is carried out by error_already_set.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            // While the GIL was released another thread may have left this Manager. If others are
            // still entered, listAll would go on working, so this object's own entry has to be
            // checked again.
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

    // Entries of this object not yet left; nested "with" blocks on one Manager raise it above 1.
    // Its sum over all Managers is TFramework::Entered.
    int depth_ = 0;
    // Unique ids of the last full listing by Enter, Sensors or WaitForChanges.
    std::set<std::string> seen_;
};

// What compat reads of hwmon: one reading of each feature of a kind, with the class path that
// psutil orders and keys by, in one pass under the lock and with no Sensor object made.
struct TCompatFeature {
    std::string Path; // "/sys/class/hwmon/hwmon3/temp1", psutil's order
    std::string Chip; // the chip's name, psutil's key
    std::string Label; // "" where the feature has none
    cli::TReadingLine Line;
};

constexpr std::string_view HwmonClass = "/sys/class/hwmon";

// "/sys/class/hwmon/hwmonN" by (the directory a chip's sensors are named by, chip name): each
// directory from where the class link leads up to /sys/devices, so that the framework's name
// of a chip (by the device it belongs to) finds its class device.
class THwmonClasses {
public:
    // Returns null where no class device is known. The pointer goes into the map and is valid
    // until the next Refresh, which clears it; the caller keeps the lock across both calls. The
    // newline in the key keeps directory and chip name from running together.
    [[nodiscard]] const std::string* Find(
        const std::string& directory, const std::string& chip) const
    {
        const auto found = byDirectory_.find(directory + '\n' + chip);
        return found == byDirectory_.end() ? nullptr : &found->second;
    }

    // Looked up again only when the hwmon sensors listed are others than last time.
    void Refresh(std::uint64_t generation, const std::vector<std::string>& ids)
    {
        // The ids are compared in listing order, so a new order also counts as a change.
        // generation_ starts at 0 while activations count from 1, so the first call always scans.
        // Including the generation forces a new scan after the manager was off, when hwmon numbers
        // may have changed under the same ids.
        if (generation == generation_ && ids == ids_)
            return;
        generation_ = generation;
        ids_ = ids;
        byDirectory_.clear();
        // unique_ptr calls closedir on each way out and skips it for null, which is what opendir
        // returns where the class does not exist; the map is then empty and Find gives null.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(
            ::opendir(std::string(HwmonClass).c_str()), &::closedir);
        if (!dir)
            return;
        std::vector<std::string> entries;
        while (const dirent* entry = ::readdir(dir.get())) {
            if (std::string_view(entry->d_name).starts_with("hwmon"))
                entries.emplace_back(entry->d_name);
        }
        for (const std::string& entry : entries) {
            const std::string path = std::string(HwmonClass) + "/" + entry;
            // Chips are found by directory and name together, so an entry without a readable name
            // could not be looked up and is passed over.
            std::string name = readName(path + "/name");
            if (name.empty())
                continue;
            // The class path itself is a key too, for a chip whose sensors are named by it and not
            // by a device directory.
            byDirectory_.try_emplace(path + '\n' + name, path);
            // Climbs one directory at a time; 12 is the length of "/sys/devices", where the climb
            // ends. For ".../platform/coretemp.0/hwmon/hwmon3" it adds the directory itself,
            // ".../coretemp.0/hwmon", ".../coretemp.0" and ".../platform", each joined with the
            // chip's name.
            for (std::string directory = resolved(path); directory.size() > 12;
                 directory.resize(directory.rfind('/'))) {
                // try_emplace keeps the first entry: where two chips of one name share a parent
                // directory, that parent stays with the one scanned first, while their own
                // directories still tell them apart.
                byDirectory_.try_emplace(directory + '\n' + name, path);
                // Without a slash rfind gives npos, and resizing to that would throw.
                if (directory.rfind('/') == std::string::npos)
                    break;
            }
        }
    }

private:
    static std::string readName(const std::string& path)
    {
        // A file that cannot be opened reads as no characters, so a missing name and an empty one
        // both give "".
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto first = text.find_first_not_of(" \t\n\r\f\v");
        if (first == std::string::npos)
            return {};
        // For "coretemp\n" the first kept character is at 0 and the last at 7, so 8 characters
        // remain.
        return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
    }

    // Where the class link leads, from /sys/class/hwmon, which holds no other link on the way.
    static std::string resolved(const std::string& link)
    {
        char target[4096];
        // readlink writes no terminating zero; the view below is built from the returned length
        // instead. Zero or less means there is no link to follow, and the path is used as it
        // stands.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            return link;
        std::string_view rest(target, static_cast<std::size_t>(length));
        // A relative target starts from the directory holding the link, an absolute one from the
        // root. "../../devices/platform/x" goes from "/sys/class/hwmon" up to "/sys" and then down
        // to "/sys/devices/platform/x". This is done on the text alone, with no further file
        // access.
        std::string path = rest.starts_with('/') ? std::string() : std::string(HwmonClass);
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (part.empty() || part == ".")
                continue;
            // On an already empty path rfind finds nothing and the path stays empty, so extra ".."
            // parts stop at the root.
            if (part == "..")
                path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
            else
                path.append("/").append(part);
        }
        return path;
    }

    std::uint64_t generation_ = 0;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, std::string> byDirectory_;
};

// One cache for the process, never destroyed. It has no lock of its own: hwmonFeatures calls
// Refresh and Find while it holds the framework's.
THwmonClasses& hwmonClasses()
{
    static auto* instance = new THwmonClasses;
    return *instance;
}

// Gathers plain C++ records under one lock, so that the features come from a single listing and
// the class paths match it. For each hwmon sensor it checks the channel, takes directory and chip
// from the unique id, finds the class path and reads the one line asked for. Sensors that fail a
// step are left out without an error.
std::vector<TCompatFeature> hwmonFeatures(std::string_view kind, std::string_view reading)
{
    std::vector<TCompatFeature> features;
    const TLocked locked;
    TFramework& f = framework();
    if (f.Manager == nullptr || f.Entered == 0)
        throw EModule(TErrorKind::Closed, "the sensor manager is off: enter a Manager first");
    const TSensorArray sensors = f.Manager->GetSensors();
    TSensorArray hwmon;
    std::vector<std::string> ids;
    for (const auto& sensor : sensors) {
        if (f.Manager->SourceOf(*sensor) == "hwmon") {
            hwmon.push_back(sensor);
            ids.push_back(sensor->UniqueId());
        }
    }
    THwmonClasses& classes = hwmonClasses();
    // Must come before the Find calls below: it brings the map up to date with the listing just
    // taken.
    classes.Refresh(f.Generation, ids);
    for (const auto& sensor : hwmon) {
        const TSensorIdentity& id = sensor->Identity();
        const std::string_view channel = id.Channel;
        // Wants the kind followed by digits and nothing else: for "temp", "temp1" passes while
        // "temp" and "temp1x" do not. The size test is needed because the digit search finds
        // nothing wrong with an empty rest.
        if (!channel.starts_with(kind) || channel.size() == kind.size()
            || channel.find_first_not_of("0123456789", kind.size()) != std::string_view::npos)
            continue;
        // Takes the id apart as directory/chip:rest, ignoring anything from '#' on. "D/chip:x#y"
        // gives the directory "D" and the chip "chip". An id whose last colon is missing or stands
        // before the last slash does not have this form and is skipped.
        const std::string_view uid = std::string_view(id.UniqueId).substr(0, id.UniqueId.find('#'));
        const std::size_t slash = uid.rfind('/');
        const std::size_t colon = uid.rfind(':');
        if (slash == std::string_view::npos || colon == std::string_view::npos || colon < slash)
            continue;
        const std::string chip(uid.substr(slash + 1, colon - slash - 1));
        const std::string* path = classes.Find(std::string(uid.substr(0, slash)), chip);
        if (path == nullptr)
            continue;
        for (cli::TReadingLine& line : cli::ReadingLines(*sensor)) {
            if (line.Name != reading)
                continue;
            // Only the line that matched is read again, so the sensor's other readings cost no
            // further access here.
            cli::Reread(*sensor, line);
            // psutil's label is the driver's, or "" where it has none: where the framework's
            // label is the channel's own name.
            std::string label = id.Label == channel ? std::string() : id.Label;
            features.push_back(
                { *path + "/" + std::string(channel), chip, std::move(label), std::move(line) });
            // One reading per feature is enough, and the line has just been moved from.
            break;
        }
    }
    // Orders as text, not by number: "hwmon10" comes before "hwmon2", and "temp10" before "temp2".
    std::sort(features.begin(), features.end(),
        [](const TCompatFeature& a, const TCompatFeature& b) { return a.Path < b.Path; });
    return features;
}

// Turns the Python argument into plain strings. It iterates a Python object, so it needs the GIL
// and runs before Sensors takes the lock. An empty iterable gives the same empty list as None.
std::vector<std::string> namesOf(const py::object& name)
{
    std::vector<std::string> names;
    if (name.is_none())
        return names;
    // Has to come before the loop, because a str is iterable itself: "fan" would otherwise be
    // taken as the three names "f", "a" and "n".
    if (py::isinstance<py::str>(name)) {
        names.push_back(name.cast<std::string>());
        return names;
    }
    // Iterating bytes yields ints, which would end in the less helpful message about each name.
    if (py::isinstance<py::bytes>(name))
        throw EModule(TErrorKind::Usage, "a sensor's name is a str, not bytes");
    try {
        for (const py::handle item : name) {
            if (!py::isinstance<py::str>(item))
                throw EModule(TErrorKind::Usage, "each name is a str");
            names.push_back(item.cast<std::string>());
        }
    } catch (const py::error_already_set&) {
        // An object that cannot be iterated arrives here as Python's own error and becomes a
        // UsageError; so does an exception raised by the iterator itself. The EModule thrown
        // inside the loop is of another type and passes through.
        throw EModule(TErrorKind::Usage, "name is a str, an iterable of str, or None");
    }
    return names;
}

// bases is a class or a tuple of classes. The name is qualified with the package, not this
// extension module, so tracebacks show "sensorscope.ClosedError".
PyObject* newError(py::module_& m, const char* name, const char* doc, PyObject* bases)
{
    const std::string qualified = std::string("sensorscope.") + name;
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (cls == nullptr)
        throw py::error_already_set();
    // add_object takes a reference of its own for the module; the one from the creation is handed
    // to the caller, who keeps it in errorClasses.
    m.add_object(name, py::handle(cls));
    return cls;
}

} // namespace

PYBIND11_MODULE(_sensorscope, m)
{
    m.doc() = "The sensor framework's manager, sensors and readings (see the sensorscope package).";

    // Made first because the other classes name it as a base, so "except sensorscope.Error"
    // catches them too.
    PyObject* error = newError(m, "Error",
        "Base class of every error of sensorscope. A failed call raises it or a subclass; the "
        "framework's own failures never reach Python as another exception.",
        PyExc_Exception);
    errorClasses[static_cast<int>(TErrorKind::Error)] = error;
    const py::tuple ofError = py::make_tuple(py::handle(error));
    errorClasses[static_cast<int>(TErrorKind::NoManager)] = newError(m, "NoManagerError",
        "The platform has no sensor manager (\"No SensorManager implementation found\"): "
        "raised by entering a Manager.",
        ofError.ptr());
    errorClasses[static_cast<int>(TErrorKind::Activation)] = newError(m, "ActivationError",
        "The sensor manager could not be switched on, because the platform's sensor service "
        "failed to start; raised by entering the first Manager. Nothing is left switched on.",
        ofError.ptr());
    errorClasses[static_cast<int>(TErrorKind::Closed)] = newError(m, "ClosedError",
        "A Manager used outside its \"with\" block, or a Sensor read after the Manager that "
        "listed it was left (its readers are closed): enter a Manager and list again.",
        ofError.ptr());
    // With two bases the error can be caught both as sensorscope.Error and as the built-in
    // LookupError; UsageError does the same with ValueError below.
    const py::tuple lookup = py::make_tuple(py::handle(error), py::handle(PyExc_LookupError));
    errorClasses[static_cast<int>(TErrorKind::NoMatch)] = newError(m, "NoMatchError",
        "A name given to Manager.sensors() matches no sensor; the message names each such name. "
        "Also a LookupError.",
        lookup.ptr());
    const py::tuple value = py::make_tuple(py::handle(error), py::handle(PyExc_ValueError));
    errorClasses[static_cast<int>(TErrorKind::Usage)] = newError(m, "UsageError",
        "An argument the module cannot take: a category that is none of the nine, a name that "
        "is no str. Also a ValueError.",
        value.ptr());

    // Runs with the GIL held, after a bound function has thrown. Handlers are tried in order, so
    // the specific types must stand before std::exception, from which bad_alloc, EModule and
    // pybind11's exceptions derive.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const EModule& e) {
            PyErr_SetString(errorClasses[static_cast<int>(e.Kind)], e.what());
        } catch (const sensorscope::EUnknownCategory& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Usage)], e.what());
        } catch (const cli::EUsage& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Usage)], e.what());
        } catch (const cli::EFailure& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Error)], e.what());
        } catch (const ESensorManagerException& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Error)], e.what());
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
        } catch (const py::error_already_set&) {
            // Thrown on so that pybind11's own translator restores the Python exception unchanged;
            // this is how KeyboardInterrupt gets out of a wait. The builtin_exception types below
            // are passed on for the same reason.
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (const std::exception& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Error)], e.what());
        }
    });

    // The loop casts each index to the enum, so it relies on the categories being numbered from 0
    // without gaps; the tuple is in enum order. The statuses below follow the same scheme.
    py::tuple categories(SensorCategoryCount);
    for (int i = 0; i < SensorCategoryCount; ++i)
        categories[static_cast<std::size_t>(i)]
            = py::str(std::string(GetEnumName(static_cast<TSensorCategory>(i))));
    m.attr("CATEGORIES") = categories;
    py::tuple statuses(ReadStatusCount);
    for (int i = 0; i < ReadStatusCount; ++i)
        statuses[static_cast<std::size_t>(i)]
            = py::str(std::string(ReadStatusText(static_cast<TReadStatus>(i))));
    m.attr("STATUSES") = statuses;

    py::class_<TDevice>(
        m, "Device", "The device a sensor belongs to, as sensorscope-cli show heads it.")
        .def_readonly("key", &TDevice::Key,
            "What names the device across reboots and probe orders: for a hwmon chip on a fixed "
            "bus its libsensors chip name (\"nct6798-isa-0290\"); never a class index such as "
            "hwmonN.")
        .def_readonly("heading", &TDevice::Heading,
            "Its heading as show prints it: \"coretemp-isa-0000\", \"BAT0\".")
        .def_readonly("adapter", &TDevice::Adapter,
            "Its adapter as sensors(1) prints it (\"ISA adapter\"); \"\" but for hwmon chips.")
        .def_readonly("bus", &TDevice::Bus,
            "The bus it hangs on (\"isa\", \"pci\", \"i2c\", \"platform\", ...); \"\" where "
            "unknown.")
        .def("__eq__", [](const TDevice& a, const TDevice& b) { return a == b; })
        .def("__hash__",
            [](const TDevice& d) { return py::hash(py::str(d.Key + "\n" + d.Heading)); })
        .def("__repr__", [](const TDevice& d) {
            // repr of a Python str adds the quotes and escapes special characters, so an odd
            // heading still prints on one line.
            return "<sensorscope.Device " + py::repr(py::str(d.Heading)).cast<std::string>() + ">";
        });

    py::class_<TPyReading>(m, "Reading",
        "One reading of a sensor, as sensorscope-cli show --json gives it: a property of its "
        "kind or an extra reading.")
        .def_readonly("name", &TPyReading::Name, "The property's or the extra reading's name.")
        .def_readonly("value", &TPyReading::Value,
            "A float in the unit, a str for a text reading, or None where status is not \"ok\".")
        .def_readonly(
            "unit", &TPyReading::Unit, "The unit's symbol (\"°C\", \"rpm\"); \"\" for none.")
        .def_readonly("status", &TPyReading::Status,
            "\"ok\" or why there is no value: one of STATUSES (\"device gone\", \"invalid value\" "
            "for "
            "what is not a number, \"fault\", ...).")
        .def_readonly("ok", &TPyReading::Ok, "Whether status is \"ok\".")
        .def_readonly("extra", &TPyReading::Extra,
            "False for a property of the sensor's kind, True for an extra reading.")
        .def_readonly("is_text", &TPyReading::IsText, "Whether the value is a text.")
        .def_readonly("word", &TPyReading::Word,
            "What a state's number means in words (\"closed\", \"detected\", \"automatic\"), or "
            "None.")
        .def_readonly("role", &TPyReading::Role,
            "\"value\" for a measurement, \"limit\" for a bound the device is set to, \"state\" "
            "for a number that stands for a word.")
        .def_readonly("source", &TPyReading::Source,
            "Where the value came from when not the sensor's own device (\"UPower\"), or None.")
        .def_readonly(
            "reason", &TPyReading::Reason, "Why the status is not \"ok\", in words, or None.")
        .def_readonly("limits", &TPyReading::Limits,
            "What bounds the value, {name: float} in the device's order (\"max\", \"crit\", ...).")
        .def_readonly("alarms", &TPyReading::Alarms,
            "The alarms raised now, by the limit each concerns (\"crit\") or \"alarm\".")
        .def_readonly("limit_errors", &TPyReading::LimitErrors,
            "Limits the device has but that could not be read: {name: reason}.")
        .def("__repr__", [](const TPyReading& r) {
            // The unit brings its own leading space, so a reading without one shows no double
            // blank: "<sensorscope.Reading Temperature=45.5 °C ok>". A text value appears in
            // quotes, a failed one as None.
            return "<sensorscope.Reading " + r.Name + "=" + py::repr(r.Value).cast<std::string>()
                + (r.Unit.empty() ? "" : " " + r.Unit) + " " + r.Status + ">";
        });

    // The holder is shared_ptr because Sensors and WaitForChanges hand out shared_ptr<TPySensor>;
    // pybind11 needs the class's holder to match.
    py::class_<TPySensor, std::shared_ptr<TPySensor>>(m, "Sensor",
        "A sensor that a Manager listed. Valid while that Manager is entered; reading it "
        "afterwards raises ClosedError.")
        .def_property_readonly(
            "name", [](const TPySensor& s) { return s.Sensor().Name(); }, "The framework's name.")
        .def_property_readonly(
            "label", [](const TPySensor& s) { return s.Listed().Label; },
            "Its label within its device, as show prints it (\"Core 0\", \"voltage\"): the "
            "channel where nothing names it otherwise.")
        .def_property_readonly(
            "device", [](const TPySensor& s) { return s.Listed().Device; }, "Its Device.")
        .def_property_readonly(
            "category",
            [](const TPySensor& s) { return std::string(sensorscope::CategoryName(s.Sensor())); },
            "Its category, one of CATEGORIES.")
        .def_property_readonly(
            "type",
            [](const TPySensor& s) -> py::object {
                const auto type = sensorscope::TypeName(s.Sensor());
                // Both arms are cast to py::object because the conditional operator needs one
                // common type.
                return type ? py::object(py::str(std::string(*type))) : py::object(py::none());
            },
            "Its type's name (\"Temperature\"), or None where the framework knows no type for it.")
        .def_property_readonly(
            "class_name", [](const TPySensor& s) { return std::string(s.Sensor().ClassName()); },
            "The framework's class of its kind (\"TCustomEnvironmentalSensor\").")
        .def_property_readonly(
            "maker", [](const TPySensor& s) { return s.Identity().Manufacturer; },
            "Its device's manufacturer, or \"\".")
        .def_property_readonly(
            "model", [](const TPySensor& s) { return s.Identity().Model; },
            "Its device's model, or \"\".")
        .def_property_readonly(
            "serial", [](const TPySensor& s) { return s.Identity().SerialNo; },
            "Its device's serial number, or \"\".")
        .def_property_readonly(
            "unique_id", [](const TPySensor& s) { return s.Sensor().UniqueId(); },
            "What names it across runs on this machine.")
        .def_property_readonly(
            "source", [](const TPySensor& s) { return s.Listed().Source; },
            "The framework's source that lists it (\"hwmon\", \"iio\", \"power supply\", ...).")
        .def_property_readonly(
            "channel", [](const TPySensor& s) { return s.Identity().Channel; },
            "The channel within its device (the hwmon feature \"temp1\"), or \"\".")
        .def("read", &TPySensor::Read,
            "Reads every reading now: its kind's properties, then its extra readings, as a list "
            "of Reading. A device that went away since the listing reads status \"device gone\"; "
            "the GIL is released while the sensor is read. Raises ClosedError where the Manager "
            "that listed it was left.")
        .def("__eq__",
            [](const TPySensor& a, const TPySensor& b) {
                // Each listing makes new objects, so equality goes by unique id: the same sensor
                // listed twice compares equal, and __hash__ uses the same id so that sets and
                // dicts agree.
                return a.Sensor().UniqueId() == b.Sensor().UniqueId();
            })
        .def(
            "__hash__", [](const TPySensor& s) { return py::hash(py::str(s.Sensor().UniqueId())); })
        .def("__repr__", [](const TPySensor& s) {
            const auto type = sensorscope::TypeName(s.Sensor());
            return "<sensorscope.Sensor " + py::repr(py::str(s.Sensor().Name())).cast<std::string>()
                + " " + std::string(sensorscope::CategoryName(s.Sensor())) + "/"
                + std::string(type.value_or("?")) + ">";
        });

    m.def(
        "_hwmon_features",
        [](const std::string& kind, const std::string& reading) {
            // The lock is taken and released inside the call. The tuples and Readings are built
            // after it returns, with the GIL held.
            std::vector<TCompatFeature> features = hwmonFeatures(kind, reading);
            py::list result;
            for (const TCompatFeature& feature : features)
                result.append(py::make_tuple(
                    feature.Path, feature.Chip, feature.Label, toPython(feature.Line)));
            return result;
        },
        py::arg("kind"), py::arg("reading"),
        "For sensorscope.compat: (class path, chip name, label, Reading) of each hwmon feature "
        "whose channel is kind and a number (\"temp1\"), its reading of that name read now, in "
        "the order of the class paths as text. Needs an entered Manager.");

    py::class_<TChanges>(
        m, "Changes", "What came and went: the result of Manager.wait_for_changes.")
        .def_readonly("appeared", &TChanges::Appeared, "The sensors that appeared, as Sensor.")
        .def_readonly("vanished", &TChanges::Vanished, "The unique ids of the sensors that went.")
        .def("__bool__",
            [](const TChanges& c) { return !c.Appeared.empty() || !c.Vanished.empty(); })
        .def("__repr__", [](const TChanges& c) {
            return "<sensorscope.Changes " + std::to_string(c.Appeared.size()) + " appeared, "
                + std::to_string(c.Vanished.size()) + " vanished>";
        });

    py::class_<TPyManager>(m, "Manager",
        "The process-wide sensor manager, as a context manager:\n\n"
        "    with sensorscope.Manager() as manager:\n"
        "        for sensor in manager.sensors(category=\"Environmental\"):\n"
        "            print(sensor.name, sensor.read())\n\n"
        "The first Manager entered in the process switches the manager on (it lists the "
        "sensors present and watches for devices that come and go); the last one left switches "
        "it off. Entries are counted over the whole process, so two users of the module do not "
        "stop each other. Calls are safe from any thread; they run one at a time.")
        .def(py::init<>())
        .def("__enter__", &TPyManager::Enter, py::return_value_policy::reference_internal,
            "Switches the manager on where no Manager is entered yet. Raises NoManagerError or "
            "ActivationError.")
        .def(
            "__exit__",
            [](TPyManager& self, const py::args&) {
                // py::args swallows the exception type, value and traceback that Python passes;
                // they do not affect the leaving.
                self.Exit();
                // False tells Python not to suppress an exception raised in the "with" block.
                return false;
            },
            "Switches the manager off where this was the last Manager entered.")
        .def_property_readonly("active", &TPyManager::Active, "Whether this Manager is entered.")
        .def(
            "sensors",
            [](TPyManager& self, const std::optional<std::string>& category,
                const py::object& name) { return self.Sensors(category, namesOf(name)); },
            py::arg("category") = py::none(), py::arg("name") = py::none(),
            "The sensors the manager knows now, in its order, as a list of Sensor.\n\n"
            "category: only those of this category (any case: \"environmental\"); UsageError "
            "for a name that is none of CATEGORIES. A category with no sensors gives [].\n"
            "name: a str or a list of them, each picking sensors as sensorscope-cli show does: "
            "by device heading (\"coretemp-isa-0000\"), name, label, unique id or shell pattern "
            "(\"nvme-*\", \"*fan*\"). A name that picks no sensor raises NoMatchError.\n"
            "Raises ClosedError outside the with block.")
        .def("_sensors_of", &TPyManager::SensorsOf, py::arg("source"),
            "For sensorscope.compat: the sensors that one source lists (\"hwmon\", "
            "\"thermal\", \"power_supply\"), in order.")
        .def("wait_for_changes", &TPyManager::WaitForChanges, py::arg("timeout") = py::none(),
            "Waits until sensors appear or vanish, compared with what this Manager last listed "
            "(on entering, sensors() or the last wait), for at most timeout seconds (None: no "
            "bound). Returns Changes, false where none came in time. The GIL is released while "
            "it waits; Ctrl-C ends it with KeyboardInterrupt.");
}
