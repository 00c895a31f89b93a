// The page's reading of the machine, /api/v1/sensors: {"time": ..., "sensors": [...]}, the
// sensors as `show --all --json` gives them, read by the pass that scrapes share.
#pragma once

#include "scrape.h"

#include <string>

namespace sensorscope::cli {

// The document of `scrape`: "time" is when its pass began, in ISO 8601 (UTC); a reading the
// pass did not come to (past the deadline, or of a sensor whose earlier read hangs) reads
// timed out, as `show` gives what its own deadline cut off.
std::string SensorsDocument(const TScrape& scrape);

} // namespace sensorscope::cli
