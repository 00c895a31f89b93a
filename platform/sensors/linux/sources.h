// The udev-based Linux sources, each a unit in a file of its own.
#pragma once

#include "udev_source.h"

namespace System::Sensors::Linux {

extern const TUdevSourceUnit IioSourceUnit; // iio_source.cpp
extern const TUdevSourceUnit ThermalSourceUnit; // thermal_source.cpp
extern const TUdevSourceUnit InputSourceUnit; // input_source.cpp
extern const TUdevSourceUnit PowerSupplySourceUnit; // power_supply_source.cpp
extern const TUdevSourceUnit PowercapSourceUnit; // powercap_source.cpp
extern const TUdevSourceUnit HidSourceUnit; // hid_source.cpp

} // namespace System::Sensors::Linux
