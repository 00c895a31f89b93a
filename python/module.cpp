// sensorscope._sensorscope: the process-wide sensor manager, its sensors and their readings for
// Python, over the reading model and the picking that the command-line tool uses.
//
// Threads: every call into the framework holds one lock, taken with the GIL released, and
// builds no Python object while it holds it; so calls from several threads are safe and run
// one at a time, while other Python threads go on. The GIL is never taken under the lock.
#include "errors.h"
#include "module_compat.h"
#include "module_manager.h"
#include "module_objects.h"
#include "module_state.h"
#include "picking.h"
#include "readings.h"
#include "sensor_names.h"

#include "platform/sensors/sensors.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace System::Sensors;
using namespace sensorscope::python;

PyObject* newError(py::module_& m, const char* name, const char* doc, PyObject* bases)
{
    const std::string qualified = std::string("sensorscope.") + name;
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (cls == nullptr)
        throw py::error_already_set();
    m.add_object(name, py::handle(cls));
    return cls;
}

} // namespace
PYBIND11_MODULE(_sensorscope, m)
{
    m.doc() = "The sensor framework's manager, sensors and readings (see the sensorscope package).";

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
            throw;
        } catch (const py::builtin_exception&) {
            throw;
        } catch (const std::exception& e) {
            PyErr_SetString(errorClasses[static_cast<int>(TErrorKind::Error)], e.what());
        }
    });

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
            return "<sensorscope.Reading " + r.Name + "=" + py::repr(r.Value).cast<std::string>()
                + (r.Unit.empty() ? "" : " " + r.Unit) + " " + r.Status + ">";
        });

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
                self.Exit();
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
