// What gpsd sends on a watch connection or a reading's: lines of JSON (VERSION, DEVICES,
// DEVICE, WATCH, TPV, SKY, POLL, ...), split across reads anywhere.
#include "fuzz_check.h"

#include "platform/sensors/linux/gpsd_connection.h"
#include "platform/sensors/linux/gpsd_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Gpsd = System::Sensors::Linux::Gpsd;
using nlohmann::json;
using System::Sensors::TReadStatus;

namespace {

std::vector<std::string> paths(const std::vector<Gpsd::TListedDevice>& devices)
{
    std::vector<std::string> out;
    for (const auto& d : devices)
        out.push_back(d.Path);
    return out;
}

bool sameDevices(
    const std::vector<Gpsd::TListedDevice>& a, const std::vector<Gpsd::TListedDevice>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.Path == y.Path && x.Driver == y.Driver && x.Subtype == y.Subtype;
    });
}

// PathLess orders a std::map: it must be a strict weak order that tells distinct paths apart.
void checkOrder(const std::vector<std::string>& names)
{
    for (const std::string& a : names) {
        FUZZ_CHECK(!Gpsd::PathLess(a, a));
        for (const std::string& b : names) {
            const bool ab = Gpsd::PathLess(a, b);
            FUZZ_CHECK(!(ab && Gpsd::PathLess(b, a)));
            if (a != b)
                FUZZ_CHECK(ab || Gpsd::PathLess(b, a));
            for (const std::string& c : names) {
                if (ab && Gpsd::PathLess(b, c))
                    FUZZ_CHECK(Gpsd::PathLess(a, c));
            }
        }
    }
}

// A DEVICES list on its own lists each device of it that has a path, once.
void checkDeviceList(std::string_view line)
{
    const json message = json::parse(line, nullptr, false);
    if (!message.is_object() || message.value("class", json()) != "DEVICES")
        return;
    const auto list = message.find("devices");
    if (list == message.end() || !list->is_array())
        return;
    std::set<std::string> expected;
    for (const json& entry : *list) {
        if (!entry.is_object())
            continue;
        const auto path = entry.find("path");
        if (path != entry.end() && path->is_string() && !path->get<std::string>().empty())
            expected.insert(path->get<std::string>());
    }
    const std::string framed = std::string(line) + "\n";
    const std::vector<std::string> listed = paths(Gpsd::DevicesAfter({ framed }));
    FUZZ_CHECK(std::set<std::string>(listed.begin(), listed.end()) == expected);
    FUZZ_CHECK(listed.size() == expected.size());
}

std::string deviceOf(std::string_view line)
{
    const json message = json::parse(line, nullptr, false);
    if (message.is_object() && message.contains("device") && message["device"].is_string())
        return message["device"].get<std::string>();
    return {};
}

bool sameReading(const System::Sensors::TReading& a, const System::Sensors::TReading& b)
{
    return a.Status == b.Status && a.Value == b.Value && a.Reason == b.Reason;
}

// What one connection's lines tell of a device's fix is, property by property, what one of
// them tells, or no data: never a value no line gave.
void checkReport(const std::vector<std::string_view>& lines, const std::string& path)
{
    Gpsd::TFixReport report(path);
    for (std::string_view line : lines)
        report.Apply(line);
    for (std::uint8_t property = 0; property < 8; ++property) {
        const auto reading = report.Reading(property);
        const bool anyFix = std::any_of(lines.begin(), lines.end(),
            [&](std::string_view line) { return Gpsd::FixReading(line, path, property); });
        FUZZ_CHECK(reading || !anyFix);
        FUZZ_CHECK(reading || !report.Complete() || property >= Gpsd::FixFields);
        if (!reading || reading->Status == TReadStatus::NoData)
            continue;
        FUZZ_CHECK(std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
            const auto given = Gpsd::FixReading(line, path, property);
            return given && sameReading(*given, *reading);
        }));
    }
}

void checkFix(std::string_view line)
{
    const std::string device = deviceOf(line);
    // Latitude, Longitude, ErrorRadius, Altitude, Speed, TrueHeading, MagneticHeading.
    constexpr double least[] = { -90, -180, 0, -HUGE_VAL, -HUGE_VAL, 0, 0 };
    constexpr double most[] = { 90, 180, HUGE_VAL, HUGE_VAL, HUGE_VAL, 360, 360 };
    for (std::uint8_t property = 0; property < 8; ++property) {
        const auto reading = Gpsd::FixReading(line, device, property);
        if (reading && reading->Status == TReadStatus::Ok) {
            FUZZ_CHECK(std::isfinite(reading->Value));
            FUZZ_CHECK(property < 7 && reading->Value >= least[property]
                && reading->Value <= most[property]);
        }
        if (reading && reading->Status == TReadStatus::Invalid)
            FUZZ_CHECK(!reading->Reason.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view stream = sensorscope::fuzz::Text(data, size);
    const std::vector<Gpsd::TListedDevice> whole = Gpsd::DevicesAfter({ stream });

    const std::vector<std::string> listed = paths(whole);
    FUZZ_CHECK(std::none_of(listed.begin(), listed.end(), [](const auto& p) { return p.empty(); }));
    FUZZ_CHECK(std::adjacent_find(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return !Gpsd::PathLess(a, b);
    }) == listed.end());

    // Where the reads happen to split the stream changes nothing.
    const std::size_t step = 1 + (size > 0 ? data[0] % 13 : 0);
    std::vector<std::string_view> chunks;
    for (std::size_t at = 0; at < size; at += step)
        chunks.push_back(stream.substr(at, step));
    FUZZ_CHECK(sameDevices(Gpsd::DevicesAfter(chunks), whole));

    std::vector<std::string> names = listed;
    std::vector<std::string_view> lines;
    std::string path;
    std::string_view rest = stream;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.size() <= Gpsd::MaxLine) {
            checkDeviceList(line);
            checkFix(line);
        }
        // A connection hands on only the lines that have ended.
        if (line.size() <= Gpsd::MaxLine && end != std::string_view::npos) {
            lines.push_back(line);
            if (path.empty())
                path = deviceOf(line);
        }
        if (names.size() < 8)
            names.emplace_back(line.substr(0, 64));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    checkOrder(names);
    checkReport(lines, path);
    return 0;
}
