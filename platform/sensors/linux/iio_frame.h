// The device's frame of an IIO sensor and what a desktop reads from it: mount matrices, the
// screen's orientation from gravity and a proximity sensor's near/far, with the thresholds and
// hysteresis of iio-sensor-proxy, so that sensorscope and the desktop agree on one reading.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace System::Sensors::Linux {

// A 3×3 matrix by rows, as the kernel's mount_matrix attribute and udev's ACCEL_MOUNT_MATRIX
// write it: "x1, y1, z1; x2, y2, z2; x3, y3, z3".
using TMountMatrix = std::array<std::array<double, 3>, 3>;

struct TMountMatrixParse {
    std::optional<TMountMatrix> Matrix;
    std::string Reason; // why there is none, where Matrix is empty
};

// `text` as a mount matrix. An empty text is the identity, as iio-sensor-proxy reads it. Refused
// with its reason: a text that is not three rows of three numbers, a number that is not finite,
// and a matrix that is no rotation (its rows not orthonormal within 1e-3).
TMountMatrixParse ParseMountMatrix(std::string_view text);

// Each row of `m` times `v`: the chip's vector in the device's frame.
std::array<double, 3> ApplyMountMatrix(const TMountMatrix& m, const std::array<double, 3>& v);

enum class TScreenOrientation : unsigned char {
    Undefined,
    Normal,
    BottomUp,
    LeftUp,
    RightUp,
};
inline constexpr std::size_t ScreenOrientationCount = 5;

// iio-sensor-proxy's word for `o`: "undefined", "normal", "bottom-up", "left-up", "right-up".
std::string_view ScreenOrientationName(TScreenOrientation o) noexcept;

// The orientation of the screen from the acceleration in the device's frame (in g), after the
// reading before it: the screen turns where gravity tilts more than 35° towards an edge (the
// sideways tilt first), and stays as it was while it lies flat or leans past 35° towards two
// edges at once.
TScreenOrientation ScreenOrientationOf(
    TScreenOrientation previous, const std::array<double, 3>& acceleration) noexcept;

// Whether a proximity sensor's raw `value` means near, after the raw value it read before:
// above the near level plus 10 %, or minus 10 % while the reading before was above the level.
bool IsNear(double value, double nearLevel, double previousValue) noexcept;

} // namespace System::Sensors::Linux
