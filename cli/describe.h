// Numbers as people read them, with their units.
#pragma once

#include <string>
#include <string_view>

namespace sensorscope::cli {

// Up to ten significant digits, no trailing zeros: 41.5, 0.000123, 52.5200066.
std::string FormatNumber(double value);
// A value as a person writes it, with its unit: to the decimals of `resolution` (the step
// the device resolves, in `unit`) where it is known, else to four significant digits; no
// trailing zeros; pressures in hPa or kPa and volts, amperes, watts, ohms, farads and joules
// with the SI prefix that keeps the number between 1 and 1000. "41.5 °C", "1007 hPa", "12 mV".
std::string FormatValue(double value, std::string_view unit, double resolution = 0.0);

} // namespace sensorscope::cli
