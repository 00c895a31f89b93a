// What every Linux source shares when it makes sensors: read statuses from errno values,
// numbers read from sysfs attributes, keyed tables and the readers of a device's parts. The kind
// class of a category is CreateKindSensor's.
#pragma once

#include "platform/sensors/sensors.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace System::Sensors::Linux {

// The outcome of a read that failed with `error`, for every Linux source alike: ENOENT, ENODEV
// and ENXIO mean the device has gone, EACCES and EPERM that the reader may not read it, ENODATA
// that the device has nothing to give now; anything else (EIO, EBUSY, EAGAIN, ETIMEDOUT, ...)
// leaves the value unavailable.
TReadStatus StatusOfErrno(int error) noexcept;

// The failed reading of the attribute at `path` whose read ended with `error`: the status of
// the errno, and a reason that names the attribute.
TReading FailedRead(const std::string& path, int error);

// `text` as a number, or Unavailable with a reason that quotes the text (shortened, made valid
// UTF-8).
TReading NumberFromText(std::string_view text);

// A short quote of device text for a reason: at most a few dozen bytes, valid UTF-8.
std::string QuoteDeviceText(std::string_view text);
// A number for a reason, in six significant digits at most ("250", "-1", "1.5e+07").
std::string ReasonNumber(double value);

// Reads the attribute at `path` as a number: Ok with its value, the status of its errno, or
// Unavailable where its text is no number; each failure with its reason.
TReading ReadNumber(const std::string& path);

// The name of one of a device's numbered limits (a thermal zone's trip point, a powercap
// constraint), read from the attribute at `path`; empty where it has none, with a limit error
// under `key` in `into` that says why (`missing` where the attribute is empty).
std::string ReadLimitName(
    const std::string& path, const std::string& key, std::string_view missing, TReading& into);

// One row of a table that maps a key onto a value.
template <class TKey, class TValue> struct TKeyed {
    TKey Key;
    TValue Value;
};

// The value of the first row of `rows` whose key equals `key`; null where none does.
template <class TKey, class TValue, std::size_t N, class TWanted>
constexpr const TValue* FindKeyed(
    const TKeyed<TKey, TValue> (&rows)[N], const TWanted& key) noexcept
{
    for (const TKeyed<TKey, TValue>& row : rows) {
        if (row.Key == key)
            return &row.Value;
    }
    return nullptr;
}

// A reader of one device, at `device` (its sysfs directory, its event node), and of the parts of
// it that the sensor's readings come from, in the order the reader looks them up.
template <class TPart> class TDeviceReader : public TSensorReader {
public:
    TDeviceReader(std::string device, std::vector<TPart> parts)
        : device_(std::move(device))
        , parts_(std::move(parts))
    { }

protected:
    [[nodiscard]] const std::string& device() const noexcept { return device_; }
    [[nodiscard]] const std::vector<TPart>& parts() const noexcept { return parts_; }

private:
    std::string device_;
    std::vector<TPart> parts_;
};

} // namespace System::Sensors::Linux
