// What the exposition knows of power supplies beyond their readings' units: a supply is a
// sensor with a Scope reading, every sensor of its device (and of a hwmon device below it) is
// labelled with that scope, and its words (status, health, ...) are the labels of one info
// series instead of text series each.
#pragma once

#include "scrape.h"

#include <string_view>
#include <utility>
#include <vector>

namespace sensorscope::cli {

// The label of a supply's text reading in its info series ("status" for Status); empty for a
// reading that is none of them.
std::string_view SupplyInfoLabel(System::Sensors::TReadingMeaning meaning) noexcept;

// Whether `sensor` is a power supply's own sensor: it reads a Scope.
bool IsSupply(const TSampledSensor& sensor) noexcept;

// The scope of every supply of a scrape, by the device path that its sensors' ids start with.
class TSupplyScopes {
public:
    explicit TSupplyScopes(const std::vector<TSampledSensor>& sensors);
    // The scope of the supply whose device the sensor with `id` belongs to; empty for none.
    [[nodiscard]] std::string_view Of(std::string_view id) const noexcept;

private:
    std::vector<std::pair<std::string_view, std::string_view>> supplies_; // (path, scope)
};

} // namespace sensorscope::cli
