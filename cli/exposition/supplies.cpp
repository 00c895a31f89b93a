/*
 * Finds power supplies among sampled sensors by their text Scope reading, and lends that scope to
 * the sensors whose ids lie under the same device path. TSupplyScopes is filled from one scrape's
 * sensors and then asked by id. It stores views and copies no text, so the sensors' strings must
 * outlive it.
 */
#include "supplies.h"

#include <algorithm>

namespace sensorscope::cli {

namespace {
    using System::Sensors::TReadingMeaning;
    struct TInfoLabel {
        TReadingMeaning Meaning;
        std::string_view Label;
    };
    // In node_exporter's words, so that one query reads both.
    constexpr TInfoLabel infoLabels[] = {
        { TReadingMeaning::SupplyStatus, "status" },
        { TReadingMeaning::SupplyHealth, "health" },
        { TReadingMeaning::SupplyTechnology, "technology" },
        { TReadingMeaning::SupplyCapacityLevel, "capacity_level" },
        { TReadingMeaning::SupplyUsbType, "usb_type" },
    };

    const TReadingLine* scopeReading(const TSampledSensor& sensor) noexcept
    {
        const auto at = std::find_if(
            sensor.Readings.begin(), sensor.Readings.end(), [](const TReadingLine& r) {
                return r.Meaning == TReadingMeaning::SupplyScope && r.Reading.IsText;
            });
        return at == sensor.Readings.end() ? nullptr : &*at;
    }
} // namespace

std::string_view SupplyInfoLabel(System::Sensors::TReadingMeaning meaning) noexcept
{
    for (const TInfoLabel& row : infoLabels) {
        if (row.Meaning == meaning)
            return row.Label;
    }
    return {};
}

bool IsSupply(const TSampledSensor& sensor) noexcept
{
    return scopeReading(sensor) != nullptr;
}

TSupplyScopes::TSupplyScopes(const std::vector<TSampledSensor>& sensors)
{
    for (const TSampledSensor& sensor : sensors) {
        const TReadingLine* scope = scopeReading(sensor);
        // A supply whose scope failed to read still counts for IsSupply, but adds no entry here.
        if (scope == nullptr || !scope->Reading.Ok())
            continue;
        const std::string_view id = sensor.Id;
        // An id without '#' is kept whole as the path, since find then gives npos.
        supplies_.emplace_back(id.substr(0, id.find('#')), scope->Reading.Text);
    }
}

std::string_view TSupplyScopes::Of(std::string_view id) const noexcept
{
    for (const auto& [path, scope] : supplies_) {
        // The size test keeps id[path.size()] in range, and the separator test stops a longer name
        // from matching: path "x/BAT1" takes "x/BAT1#a" and "x/BAT1/hwmon2#b", but not
        // "x/BAT10#a".
        if (id.size() > path.size() && id.starts_with(path)
            && (id[path.size()] == '#' || id[path.size()] == '/'))
            return scope;
    }
    return {};
}

} // namespace sensorscope::cli
