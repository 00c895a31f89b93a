// What the subcommands share: failures by exit code, the output with its style, and the
// names, numbers and JSON by which a sensor is shown.
#pragma once

#include "cli.h"

#include "platform/sensors/sensors.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// A runtime failure: ends the tool with ExitFailure and what() as the one line on stderr.
class EFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bad usage that the parser cannot see: ends the tool with ExitUsage and a short usage.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output with the tool's style. Throws EFailure when output cannot be written.
class TOutput {
public:
    explicit TOutput(const TCliIo& io);
    void Write(std::string_view text) const;
    void Flush() const;
    [[nodiscard]] const TCliIo& Io() const noexcept { return io_; }

    // `text` in bold, dimmed, in green, or in yellow, when colour is on; as it is otherwise.
    [[nodiscard]] std::string Bold(std::string_view text) const;
    [[nodiscard]] std::string Dim(std::string_view text) const;
    [[nodiscard]] std::string Good(std::string_view text) const;
    [[nodiscard]] std::string Warn(std::string_view text) const;

private:
    [[nodiscard]] std::string styled(std::string_view sgr, std::string_view text) const;

    const TCliIo& io_;
    bool colour_;
};

// The manager, switched on where it is off. Throws EFailure when it cannot start.
System::Sensors::TSensorManager& ActiveManager();
// Every sensor the manager knows now. Throws EFailure when the manager fails.
System::Sensors::TSensorArray CurrentSensors(System::Sensors::TSensorManager& manager);
// The sensors of `sensors` with the unique ids `ids`, in the order of `ids`. Throws EFailure
// naming every id that no sensor has.
System::Sensors::TSensorArray SelectSensors(
    const System::Sensors::TSensorArray& sensors, std::span<const std::string> ids);

std::string_view CategoryName(const System::Sensors::TCustomSensor& sensor) noexcept;
// The name of the sensor's type; none for UnknownSensorType or a sensor of no kind.
std::optional<std::string_view> TypeName(const System::Sensors::TCustomSensor& sensor) noexcept;
// TypeName, or "Unknown".
std::string_view TypeText(const System::Sensors::TCustomSensor& sensor) noexcept;
// The name of property `ordinal` in the sensor's kind ("Property7" past the kind's list).
std::string PropertyName(const System::Sensors::TCustomSensor& sensor, std::uint8_t ordinal);

// The parts joined, in one allocation.
std::string Concat(std::initializer_list<std::string_view> parts);

// Up to ten significant digits, no trailing zeros: 41.5, 0.000123, 52.5200066.
std::string FormatNumber(double value);
// A value as a person writes it, with its unit's symbol: to the decimals of `resolution` (the
// step the device resolves, in `unit`) where it is known, else to four significant digits; no
// trailing zeros; with the SI prefix the unit takes for the value's magnitude (units.h: hPa or
// kPa for pressures; mV, kW, µF, ...). "41.5 °C", "1007 hPa", "12 mV".
std::string FormatValue(double value, System::Sensors::TUnit unit, double resolution = 0.0);

// Characters on screen for UTF-8 text: one per code point, none for colour sequences.
std::size_t DisplayWidth(std::string_view text) noexcept;
// Cells wider than this are cut to it, ending in "…", where they are padded: one long device
// name must not pad every other row.
inline constexpr std::size_t MaxColumnWidth = 64;
// `text` cut to `width` characters on screen, its last one "…", where it is wider.
std::string FitWidth(std::string_view text, std::size_t width);
// One line per row of cells (without "\n"), each column padded to its widest cell plus `gap`,
// cells no wider than MaxColumnWidth. The last cell of a row is kept whole, not padded, and
// does not widen its column.
std::vector<std::string> AlignColumns(
    const std::vector<std::vector<std::string>>& rows, std::size_t gap = 2);

// A sensor as `list --json` gives it: its identity and its available properties.
nlohmann::ordered_json SensorJson(const System::Sensors::TCustomSensor& sensor);

} // namespace sensorscope::cli
