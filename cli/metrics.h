// The Prometheus exposition of the machine's sensors: what one scrape read, the text formats it
// is written in. The readers behind it are in scrape_worker.h.
//
// Metric design: one gauge family per physical quantity, named with its base unit
// (sensorscope_temperature_celsius, sensorscope_acceleration_meters_per_second_squared);
// every value carries the labels name, category, type, property and id. The readings come from
// the one reading model (readings.h) and are converted to the family's base unit, because
// Prometheus' units differ from those shown to people (percent becomes a 0-1 ratio, g becomes
// m/s², µT becomes T): the unit vocabulary (units.h) knows each unit's base unit and scale.
#pragma once

#include "readings.h"

#include "platform/sensors/sensors.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

enum class TExpositionFormat : std::uint8_t {
    Text, // the text format 0.0.4
    OpenMetrics, // OpenMetrics 1.0
};

// The format that an HTTP Accept header asks for: OpenMetrics where it prefers it (by its
// q-values) to the text format, else the text format.
TExpositionFormat NegotiateFormat(std::string_view accept);
// Whether an HTTP Accept-Encoding header accepts gzip.
bool AcceptsGzip(std::string_view acceptEncoding);
// The Content-Type of the format.
std::string_view ContentType(TExpositionFormat format) noexcept;

// A label value as the exposition formats write it between quotes: bytes that are no UTF-8
// replaced by U+FFFD, then backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view text);

struct TMetricFamily {
    std::string_view Name;
    std::string_view Unit; // the OpenMetrics UNIT, a suffix of Name; empty for none
    std::string_view Help;
};
// The family of a reading in `unit` of `property`, whose base unit is the unit's MetricUnit
// (units.h); the value is taken there with ToMetricUnit. A reading in a unit without a family
// goes to sensorscope_value, its unit's symbol as the label unit.
const TMetricFamily& FamilyOf(System::Sensors::TUnit unit, std::string_view property) noexcept;

// Why a reading was not counted as a value: its read status, that it missed the deadline, or
// that its sensor was skipped because an earlier read of it has not returned.
inline constexpr std::array<std::string_view, 8> ReadErrorReasons { "unavailable",
    "permission_denied", "device_gone", "no_data", "invalid", "timed_out", "deadline_exceeded",
    "hung" };
inline constexpr std::size_t DeadlineExceeded = 6;
inline constexpr std::size_t HungRead = 7;
// One reason for each read status but Ok, in the order of TReadStatus, then the deadline's and
// the hung read's.
static_assert(DeadlineExceeded == static_cast<std::size_t>(System::Sensors::TReadStatus::TimedOut)
    && HungRead == DeadlineExceeded + 1 && ReadErrorReasons.size() == HungRead + 1);
using TReadErrorCounts = std::array<std::uint64_t, ReadErrorReasons.size()>;

struct TSampledSensor {
    std::string Name;
    std::string Category;
    std::string Type;
    std::string Manufacturer;
    std::string Model;
    std::string Serial;
    std::string Id;
    std::vector<TReadingLine> Readings; // those read before the deadline, in the sensor's order
    // The sensor as `list --json` gives it, made once for each sensor the manager lists.
    std::shared_ptr<const nlohmann::ordered_json> Description;
};

// What one scrape found.
struct TScrape {
    std::chrono::system_clock::time_point Time; // when its pass began
    std::vector<TSampledSensor> Sensors;
    TReadErrorCounts ReadErrors {}; // since the start of the process
    std::size_t Missed = 0; // readings of this scrape that missed its deadline
    double DurationSeconds = 0.0;
    std::optional<std::string> Failure; // the manager could not list the sensors
};

// The exposition of `scrape`. Families are written whole and in a fixed order; a series that a
// sensor would give twice (two sensors with one id) is written once.
std::string WriteExposition(const TScrape& scrape, TExpositionFormat format);

} // namespace sensorscope::cli
