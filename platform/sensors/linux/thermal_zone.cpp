#include "thermal_zone.h"

#include "linux_sensor.h"
#include "sysfs.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace System::Sensors::Linux {

namespace {
    constexpr std::string_view ThermalClass = "/sys/class/thermal";
    constexpr double MilliDegrees = 1000.0;

    // "trip_point_3_type" gives 3; files of other shapes give -1.
    int tripNumber(std::string_view name)
    {
        constexpr std::string_view Prefix = "trip_point_";
        constexpr std::string_view Suffix = "_type";
        if (!name.starts_with(Prefix) || !name.ends_with(Suffix)
            || name.size() <= Prefix.size() + Suffix.size())
            return -1;
        const std::string_view digits
            = name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
        if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            return -1;
        return std::stoi(std::string(digits));
    }

    // A zone's hwmon device gives its critical trip point as crit (acpitz does): one trip point
    // is one limit, so the trip of that value is the limit already there.
    bool sameLimit(const TReading& reading, std::string_view trip, double value)
    {
        const TLimit* crit = trip == "critical" ? reading.FindLimit("crit") : nullptr;
        return crit != nullptr && crit->Value == value;
    }
} // namespace

void ReadTripPoints(const std::string& zonePath, TReading& into)
{
    const TSysfsList files = ReadDirectory(zonePath);
    std::vector<int> trips;
    for (const std::string& name : files.Names) {
        if (const int n = tripNumber(name); n >= 0)
            trips.push_back(n);
    }
    std::sort(trips.begin(), trips.end());
    std::map<std::string, int, std::less<>> seen;
    for (const int n : trips) {
        const std::string base = zonePath + "/trip_point_" + std::to_string(n) + "_";
        const std::string type = ReadLimitName(
            base + "type", "trip_point_" + std::to_string(n), "the trip point has no type", into);
        if (type.empty())
            continue;
        const int count = seen[type]++;
        const std::string name = count == 0 ? type : type + std::to_string(count);
        const TReading temp = ReadNumber(base + "temp");
        if (temp.Ok() && sameLimit(into, name, temp.Value / MilliDegrees))
            continue;
        if (temp.Ok())
            into.Limits.push_back({ name, temp.Value / MilliDegrees });
        else
            into.LimitErrors.push_back({ name, temp.Reason });
    }
}

bool ZoneDisabled(const std::string& zonePath)
{
    const TSysfsText mode = ReadAttribute(zonePath + "/mode");
    return mode.Ok() && mode.Value == "disabled";
}

std::vector<std::string> ZonesOfType(const std::string& type)
{
    TSysfsList zones = ReadDirectory(std::string(ThermalClass));
    std::sort(zones.Names.begin(), zones.Names.end(), NaturalLess);
    std::vector<std::string> found;
    for (const std::string& zone : zones.Names) {
        if (!zone.starts_with("thermal_zone"))
            continue;
        const std::string path = std::string(ThermalClass) + "/" + zone;
        if (const TSysfsText t = ReadAttribute(path + "/type"); t.Ok() && t.Value == type)
            found.push_back(path);
    }
    return found;
}

} // namespace System::Sensors::Linux
