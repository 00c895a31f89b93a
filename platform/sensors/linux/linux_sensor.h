// What every Linux source shares when it makes sensors: the kind class of a category, read
// statuses from errno values, and numbers read from sysfs attributes.
#pragma once

#include "platform/sensors/sensors.h"

#include <memory>
#include <string>

namespace System::Sensors::Linux {

// A sensor of the kind class of `category` (TCustomMotionSensor for Motion, ...).
std::shared_ptr<TCustomSensor> NewKindSensor(TSensorCategory category, TSensorInit init);

// The outcome of a read that failed with `error`: ENOENT and ENODEV mean the device has gone,
// EACCES and EPERM that the reader may not read it, EAGAIN, EBUSY and ENODATA that the device
// has nothing to give now; anything else leaves the value unavailable.
TReadStatus StatusOfErrno(int error) noexcept;

// Reads the attribute at `path` as a number: Ok with its value, the status of its errno, or
// Unavailable where its text is no number.
TReading ReadNumber(const std::string& path);

} // namespace System::Sensors::Linux
