// The module's errors, and the one lock of the framework with what the Python side knows of the
// manager's state.
#pragma once

#include "platform/sensors/sensors.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace sensorscope::python {

using namespace System::Sensors;

// The module's exceptions, by what went wrong; each is a Python class of its own.
enum class TErrorKind : std::uint8_t { Error, NoManager, Activation, Closed, NoMatch, Usage };
inline constexpr int ErrorKindCount = 6;

class EModule : public std::runtime_error {
public:
    EModule(TErrorKind kind, const std::string& what)
        : std::runtime_error(what)
        , Kind(kind)
    { }
    TErrorKind Kind;
};

extern PyObject* errorClasses[ErrorKindCount];

// A message on one line, as the command-line tool gives its messages.
std::string oneLine(std::string text);

// The one lock of the framework, and what the Python side knows of the manager's state.
struct TFramework {
    std::mutex Lock;
    int Entered = 0; // Manager contexts entered and not yet left, over all threads
    std::uint64_t Generation = 0; // counts activations: a sensor is valid in its own only
    TSensorManager* Manager = nullptr;
};

TFramework& framework();

// Holds the framework's lock with the GIL released; the GIL comes back after the lock is gone.
class TLocked {
public:
    TLocked()
        : guard_(framework().Lock)
    { }

private:
    py::gil_scoped_release release_;
    std::unique_lock<std::mutex> guard_;
};

// The device a sensor belongs to: its record, as its source filled it.
struct TDevice {
    std::string Key;
    std::string Heading;
    std::string Adapter;
    std::string Bus;
    bool operator==(const TDevice&) const = default;
};

// What the module knows of a listed sensor beyond the framework's object.
struct TListed {
    std::shared_ptr<TCustomSensor> Sensor;
    std::uint64_t Generation = 0;
    std::string Source;
    TDevice Device;
    std::string Label;
};

// Every sensor the manager knows now, with its device, or those of one source; under the lock.
std::vector<TListed> listAll(const TFramework& f, std::optional<std::string_view> source = {});

} // namespace sensorscope::python
