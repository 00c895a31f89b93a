// The contract between the sensor manager and a platform backend.
//
// A backend is a set of discovery sources. Each source owns the list of the sensors it found,
// kept in its own deterministic order; the manager lists the sources one after the other.
// A new source (a bus, a service, a daemon) plugs in by being added to the platform's list in
// CreatePlatformSources(); the core does not change.
#pragma once

#include "sensors.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace System::Sensors {

// A source owns what it found and the handles it holds open on the platform: it is never copied.
class TSensorSource {
public:
    TSensorSource() = default;
    virtual ~TSensorSource() = default;
    TSensorSource(const TSensorSource&) = delete;
    TSensorSource& operator=(const TSensorSource&) = delete;

    // A short name for messages ("iio", "hwmon", ...).
    [[nodiscard]] virtual std::string_view Name() const noexcept = 0;

    // Switches the source on and fills `sensors` with what is present now. Reads metadata only,
    // never sensor values. A source that finds nothing leaves the list empty; one whose
    // service is absent does too. Throws ESensorManagerException only when the platform's
    // sensor service itself cannot start, which stops the whole activation.
    virtual void Open(TSensorArray& sensors) = 0;

    // As Open, for a manager that looks once (TSensorManager::ActivateOnce): a source need not
    // watch for changes, and its Poll then has nothing to apply. By default, as Open.
    virtual void OpenOnce(TSensorArray& sensors) { Open(sensors); }

    // Called while on, whenever sensors are asked for: applies what appeared or went since the
    // last call, keeping the list's order. Must not block.
    virtual void Poll(TSensorArray& sensors) { (void)sensors; }

    // Switches the source off; the manager drops the list afterwards.
    virtual void Close() noexcept { }
};

// Gives a sensor that its backend has made, and not yet handed out, what completes its
// identity on demand (as TSensorInit::IdentityDetails does at construction).
void SetIdentityDetails(
    TCustomSensor& sensor, std::shared_ptr<const TIdentityDetails> details) noexcept;

// Whether the source of this name is one a manager is made with.
using TSourcePick = std::function<bool(std::string_view name)>;

// The discovery sources of this platform, in their order; none where the framework has no
// manager here. Each platform backend defines it once.
std::vector<std::unique_ptr<TSensorSource>> CreatePlatformSources();

// The manager of this platform over the sources `pick` keeps (empty: every one), or null where
// the framework has none.
std::unique_ptr<TSensorManager> CreatePlatformSensorManager(const TSourcePick& pick = {});

namespace Testing {
    using TManagerFactory = std::function<std::unique_ptr<TSensorManager>()>;
    // Replaces the platform's factory and drops the current manager; the next request for the
    // manager calls `factory`. An empty factory restores the platform's.
    void SetManagerFactory(TManagerFactory factory);
} // namespace Testing

} // namespace System::Sensors
