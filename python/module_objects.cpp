/*
 * Turns framework readings into the values handed to Python and collects the ids that the Manager
 * compares between listings. toPython creates Python objects, so it needs the GIL, and by the rule
 * for TLocked it must run without the framework's lock.
 */
#include "module_objects.h"

namespace sensorscope::python {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

py::object textOrNone(const std::string& text)
{
    return text.empty() ? py::object(py::none()) : py::object(py::str(text));
}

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
    // Success is tested before the type, so a failed text reading gives None too, not an empty
    // str.
    if (!r.Ok())
        out.Value = py::none();
    else if (r.IsText)
        out.Value = py::str(r.Text);
    else
        out.Value = py::float_(r.Value);
    out.Source = textOrNone(r.Source);
    out.Reason = textOrNone(r.Reason);
    out.Word = r.Word.empty() ? py::object(py::none()) : py::object(py::str(r.Word));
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
    // Limits are keyed by name: of two with the same name, the later one stays.
    for (const TLimit& limit : r.Limits)
        out.Limits[py::str(limit.Name)] = py::float_(limit.Value);
    for (const std::string& alarm : r.Alarms)
        out.Alarms.append(py::str(alarm));
    for (const TLimitError& error : r.LimitErrors)
        out.LimitErrors[py::str(error.Name)] = py::str(error.Reason);
    return out;
}

// A set, so two listings compare equal whatever order their sensors came in, and a repeated id
// counts once.
std::set<std::string> idsOf(const std::vector<TListed>& listed)
{
    std::set<std::string> ids;
    for (const TListed& entry : listed)
        ids.insert(entry.Sensor->UniqueId());
    return ids;
}

} // namespace sensorscope::python
