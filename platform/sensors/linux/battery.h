// A power supply's state as the power-supply class gives it: one parser per attribute's text,
// each ending in a reading or in a failure with its reason. Texts that fail stay text readings,
// so that writers know the kind of value that is missing.
#pragma once

#include "platform/sensors/sensors.h"

#include <string_view>

namespace System::Sensors::Linux {

// `capacity`, `charge_control_*_threshold`: a percentage. A number outside 0..100 is Invalid.
TReading ParseBatteryCapacity(std::string_view text);

// `energy_*` (µWh) in Wh, or `charge_*` (µAh) in Ah. A negative amount is Invalid.
TReading ParseBatteryAmount(std::string_view text);

// `cycle_count`, `online`, `present`: a whole number, not negative.
TReading ParseSupplyCount(std::string_view text);

// `time_to_empty_now`, `time_to_full_now`: seconds, not negative.
TReading ParseSupplySeconds(std::string_view text);

// `status`: one of the kernel's words (Charging, Discharging, Full, Not charging, Unknown) as a
// text; any other text is Invalid, the text quoted.
TReading ParseBatteryStatus(std::string_view text);

// `capacity_level`, which batteries that give no percentage (many wireless mice and
// keyboards) give instead: Unknown, Critical, Low, Normal, High or Full.
TReading ParseBatteryCapacityLevel(std::string_view text);

// `health`: Good, Overheat, Dead, Cold, ... (the kernel's POWER_SUPPLY_HEALTH_* texts).
TReading ParseSupplyHealth(std::string_view text);

// `technology`: NiMH, Li-ion, Li-poly, LiFe, NiCd, LiMn or Unknown.
TReading ParseSupplyTechnology(std::string_view text);

// `scope`: System (the supply powers the machine), Device (a mouse's battery) or Unknown.
TReading ParseSupplyScope(std::string_view text);

// `usb_type`: the kernel lists the types the port can take and brackets the active one
// ("C [PD] PD_PPS" reads PD); a list without one in brackets names none and is Invalid.
TReading ParseUsbType(std::string_view text);

} // namespace System::Sensors::Linux
