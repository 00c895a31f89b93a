// Which sensors a user names: by a device's heading, a sensor's name or label, a unique id, or
// a shell pattern of any of them, and by category. The command-line tool and the Python module
// pick alike through it.
#pragma once

#include "devices.h"
#include "platform/sensors/sensors.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope {

// A category that is none of the framework's nine; what() lists them.
class EUnknownCategory : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What a command or a program asks for: sensors named by `Names` (each a device's heading as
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
// Throws EUnknownCategory for a category that is none of the framework's.
std::vector<bool> PickFlags(const std::vector<TSensorKey>& keys,
    const std::vector<std::string_view>& categories, const TPick& pick,
    std::vector<std::string>* unmatched = nullptr);

// The failure of a pick that takes nothing, in the words the tool and the module give it.
std::string NothingPicked(const TPick& pick, const std::vector<std::string>& unmatched);

} // namespace sensorscope
