// How the IIO source reads a sensor's values: one attribute per value, scaled; vectors turned
// into the device's frame with the screen's orientation beside them; proximity with near/far.
#pragma once

#include "iio_frame.h"
#include "linux_sensor.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace System::Sensors::Linux {

inline constexpr std::uint8_t NoIioProperty = 0xFF;

// One value of a channel; its attribute names below the device's directory.
// The small fields after the texts: a reader holds many of these.
struct TIioValue {
    std::string Path;
    std::string ScalePath; // "" for none
    std::string OffsetPath;
    double Factor = 1.0;
    // Which of the attribute's space-separated values (a quaternion's four), or -1 for the one.
    int Element = -1;
    int Elements = 1;
    std::uint8_t Property = NoIioProperty;
    bool Raw = false;
    // A raw value without a scale has no unit: it is unavailable rather than read as a count.
    bool NeedsScale = false;
};

// `v` read now; `device` is the device's directory and a slash.
TReading ReadIioValue(const std::string& device, const TIioValue& v);

// The properties of `values` and the extra readings of `extras`, each read as it is asked for.
class TIioReader : public TSensorReader {
public:
    TIioReader(std::string device, std::vector<TIioValue> values, std::vector<TIioValue> extras)
        : device_(std::move(device))
        , values_(std::move(values))
        , extras_(std::move(extras))
    { }
    TReading Read(std::uint8_t property) const override;
    TReading ReadExtra(std::size_t index) const override;

protected:
    [[nodiscard]] const std::string& device() const noexcept { return device_; }
    [[nodiscard]] const TIioValue* valueOf(std::uint8_t property) const noexcept;
    [[nodiscard]] std::size_t extraCount() const noexcept { return extras_.size(); }

private:
    std::string device_;
    std::vector<TIioValue> values_;
    std::vector<TIioValue> extras_;
};

// Which matrix turns a sensor's vectors into the device's frame, and why others were not used.
struct TIioFrame {
    std::optional<TMountMatrix> Matrix; // none: the chip's own frame
    std::string Source; // what the readings' Source says; "" where the device has no matrix
};

// The frame of the first candidate that is a rotation: udev's ACCEL_MOUNT_MATRIX (`udev`, ""
// where udev gives none), then the attributes `attributes` below `device` in their order. Each
// one refused, and why, is in the source.
TIioFrame FindIioFrame(
    const std::string& udev, const std::string& device, const std::vector<std::string>& attributes);

// Where an accelerometer sits, in iio-sensor-proxy's words (display, base): udev's
// ACCEL_LOCATION (`udev`), else the first of `attributes` (location, label) below `device` that
// names a place; Unavailable where none does, Invalid for a word that is no place.
TReading IioLocation(
    const std::string& udev, const std::string& device, const std::vector<std::string>& attributes);

// A vector sensor (accelerometer, gyroscope, magnetometer): the properties of `Axes` (x, y, z;
// one may be absent) in the device's frame. An accelerometer's first extras after `extras` are
// Orientation and Location. What udev says of the device (its hwdb matrix and location) is
// looked up at the first reading, so that listing the sensors reads no udev database.
struct TVectorInit {
    std::array<std::optional<TIioValue>, 3> Axes;
    bool Turned = false; // whether a mount matrix may turn the vectors: all three axes are there
    std::vector<std::string> MatrixAttributes; // the kernel's candidates the device has
    bool Orientation = false; // Orientation and Location follow the extras
    std::vector<std::string> LocationAttributes;
};
std::shared_ptr<const TSensorReader> NewVectorReader(
    std::string device, TVectorInit init, std::vector<TIioValue> extras);

// The raw level above which a proximity sensor reads near: udev's PROXIMITY_NEAR_LEVEL (`udev`,
// "" where udev gives none), else the kernel's in_proximity_nearlevel below `device` where
// `kernelLevel`; Unavailable where neither is given, Invalid for a level that is no number
// above 0.
TReading IioNearLevel(const std::string& udev, const std::string& device, bool kernelLevel);

// A proximity sensor's HumanProximity from `value` and its extra Near from `raw` against the
// near level, which is looked up (udev's for the device at `sysPath`) at the first reading.
std::shared_ptr<const TSensorReader> NewProximityReader(
    std::string device, TIioValue value, TIioValue raw, std::string sysPath, bool kernelLevel);

} // namespace System::Sensors::Linux
