// Which sensors a command works on: the manager switched on, its sensors, and those the
// command's names pick (picking.h), with the tool's failures.
#pragma once

#include "devices.h"
#include "picking.h"
#include "platform/sensors/sensors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// How long a command keeps the manager's list: for one look (a listing, show), or while it runs,
// applying what comes and goes (watch, metrics, serve).
enum class TLook : std::uint8_t { Once, Watching };

// The manager, switched on for `look`. A look once takes a fresh list where the manager does
// not watch already. Throws EFailure when it cannot start.
System::Sensors::TSensorManager& ActiveManager(TLook look = TLook::Watching);
// Every sensor the manager knows now. Throws EFailure when the manager fails.
System::Sensors::TSensorArray CurrentSensors(System::Sensors::TSensorManager& manager);
// Picked for the tool: EUsage for a category that is none of the framework's.
std::vector<bool> Picked(const std::vector<TSensorKey>& keys,
    const std::vector<std::string_view>& categories, const TPick& pick,
    std::vector<std::string>* unmatched = nullptr);

// The sensors of `sensors`, in their order, that `pick` takes. Throws EFailure, on one line,
// when a name takes none, or none is left.
System::Sensors::TSensorArray PickSensors(
    const System::Sensors::TSensorArray& sensors, const TPick& pick);
// The same without failing: none where none is taken (a watch whose sensors went away).
System::Sensors::TSensorArray PickedAmong(
    const System::Sensors::TSensorArray& sensors, const TPick& pick);

} // namespace sensorscope::cli
