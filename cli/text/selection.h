// Which sensors a command works on: the manager switched on, its sensors, those picked by
// name, pattern, device, unique id or category.
#pragma once

#include "devices.h"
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
// What a command is asked to work on: sensors named by `Names` (each a device's heading as
// `show` prints it, a sensor's name or label, a unique id, or a shell pattern of any of them),
// all of them where there are none; of category `Category` only, where it is given.
struct TPick {
    std::vector<std::string> Names;
    std::optional<std::string> Category;
    [[nodiscard]] bool All() const noexcept { return Names.empty() && !Category; }
};

// Whether `text` matches the shell pattern `pattern`: "*" any text, "?" one character, "[a-z]"
// and "[!a-z]" one of a set or not; a "\\" takes the next character as it is. Characters are
// code points of UTF-8, as fnmatch() counts them in a UTF-8 locale.
bool ShellMatch(std::string_view pattern, std::string_view text) noexcept;

// The sensors' keys for GroupDevices and picking, their type's name among them.
std::vector<TSensorKey> SensorKeys(const System::Sensors::TSensorArray& sensors);

// Which of the sensors `keys` (of categories `categories`, named as GetEnumName names them)
// `pick` takes, one flag each; into `unmatched`, where given, the names that take none.
// Throws EUsage for a category that is none of the framework's.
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
// The failure of a pick that takes nothing, as PickSensors words it.
std::string NothingPicked(const TPick& pick, const std::vector<std::string>& unmatched);

} // namespace sensorscope::cli
