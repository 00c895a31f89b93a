// The Prometheus exposition of one scrape: the text format 0.0.4 or OpenMetrics 1.0, written
// from the reading model's values converted to their family's base unit (metric_families.h),
// because Prometheus' units differ from those shown to people (percent becomes a 0-1 ratio, g
// becomes m/s², µT becomes T). Every value carries the labels that key its sensor, which stay
// across reboots and relabelling (a hwmon sensor's chip and sensor, any other's device and
// channel), category, type, property and id; the sensor's display name and configured label
// are those of its sensorscope_sensor_info only, so a relabelled sensor keeps its series.
// Which format a client asks for is the server's business (serve_negotiation.h).
#pragma once

#include "scrape.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sensorscope::cli {

enum class TExpositionFormat : std::uint8_t {
    Text, // the text format 0.0.4
    OpenMetrics, // OpenMetrics 1.0
};

// A label value as the exposition formats write it between quotes: bytes that are no UTF-8
// replaced by U+FFFD, then backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view text);

// The exposition of `scrape`. Families are written whole and in a fixed order; a series that a
// sensor would give twice (two sensors with one id) is written once. Without `counters`, the
// read errors since the start are left out: a counter that starts again with every run of a
// one-shot command is no counter.
std::string WriteExposition(const TScrape& scrape, TExpositionFormat format, bool counters = true);

} // namespace sensorscope::cli
