// A battery's state as the power-supply class gives it (capacity, energy or charge, status):
// one parser per attribute's text, each ending in a reading or in a failure with its reason.
#pragma once

#include "platform/sensors/sensors.h"

#include <string_view>

namespace System::Sensors::Linux {

// `capacity`: the charge in percent of full. A number outside 0..100 is Invalid.
TReading ParseBatteryCapacity(std::string_view text);

// `energy_now`, `energy_full` (µWh) in Wh, or `charge_now`, `charge_full` (µAh) in Ah. A
// negative amount is Invalid.
TReading ParseBatteryAmount(std::string_view text);

// `status`: one of the kernel's words (Charging, Discharging, Full, Not charging, Unknown) as a
// text; any other text is Invalid. Failures are text readings too, so that writers know the
// kind of value that is missing.
TReading ParseBatteryStatus(std::string_view text);

// `capacity_level`, which batteries that give no percentage (many wireless mice and
// keyboards) give instead: Unknown, Critical, Low, Normal, High or Full, as a text; any other
// text is Invalid, a text reading too.
TReading ParseBatteryCapacityLevel(std::string_view text);

} // namespace System::Sensors::Linux
