// The device's frame of IIO sensors: mount matrices, the screen's orientation and proximity's
// near/far, against iio-sensor-proxy's published thresholds and its own test vectors; then the
// source on testbeds: which matrix wins, what is refused, and what still reads beside it.
#include "testbed.h"

#include "platform/sensors/linux/iio_frame.h"

#include <cmath>
#include <numbers>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::o;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;

namespace {

using O = TScreenOrientation;
// Divides accelerations in m/s² to give g, the unit in which the expected values of this file are
// written: 1000 counts at 0.00980665 m/s² each are exactly 1 g.
constexpr double standardGravity = 9.80665;

// One text for the parser and its outcome. Matrix is compared only when Accepted is true, and
// Reason is searched for only when it is false, so a row fills in just the one that applies.
struct MatrixCase {
    const char* Name;
    const char* Text;
    bool Accepted;
    TMountMatrix Matrix = {};
    const char* Reason = ""; // a part of the reason
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages instead of the struct's raw bytes. It has to stay in the same namespace as the
// struct.
void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.Name;
}

class MountMatrixText : public ::testing::TestWithParam<MatrixCase> { };

TEST_P(MountMatrixText, IsARotationOrRefusedWithItsReason)
{
    const MatrixCase& c = GetParam();
    const TMountMatrixParse parse = ParseMountMatrix(c.Text);
    // Fatal on purpose: the loop below dereferences parse.Matrix, which holds a value only if the
    // parse went as the case expects.
    ASSERT_EQ(parse.Matrix.has_value(), c.Accepted) << parse.Reason;
    if (c.Accepted) {
        // The comparison allows only a few units in the last place, so the parser has to hand back
        // the numbers as written. A parser that straightened 0.7071 to 0.70710678 would fail the
        // case "within 1e-3".
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j)
                EXPECT_DOUBLE_EQ((*parse.Matrix)[i][j], c.Matrix[i][j]) << i << "," << j;
        }
        // A matrix and a reason exclude each other: an accepted text leaves no reason behind.
        EXPECT_TRUE(parse.Reason.empty());
    } else {
        EXPECT_NE(parse.Reason.find(c.Reason), std::string::npos) << parse.Reason;
    }
}

constexpr TMountMatrix identity { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } };
// Sine and cosine of 45 degrees, about 0.7071, for a turn whose rows have length 1.
constexpr double h = std::numbers::sqrt2 / 2;

// The tolerance shows in two rows. With 0.7 the squared length of a row is 0.49 + 0.49 = 0.98, off
// by 0.02 and refused; with 0.7071 it is 0.99998, off by 0.00002 and accepted. The swap of x and y
// has determinant -1 and is accepted too, so a mirrored frame counts as a valid matrix here. Text
// that breaks the shape is refused with the count it had, and nan counts as no number although a
// float parser may read it.
INSTANTIATE_TEST_SUITE_P(Texts, MountMatrixText,
    ::testing::Values(MatrixCase { "identity", "1, 0, 0; 0, 1, 0; 0, 0, 1", true, identity },
        MatrixCase { "empty is the identity", "", true, identity },
        MatrixCase { "hwdb swap of x and y", "0, -1, 0; -1, 0, 0; 0, 0, 1", true,
            { { { 0, -1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } } } },
        MatrixCase { "kernel format with decimals and a newline",
            "0.707107, 0.707107, 0; -0.707107, 0.707107, 0; 0, 0, 1\n", true,
            { { { 0.707107, 0.707107, 0 }, { -0.707107, 0.707107, 0 }, { 0, 0, 1 } } } },
        MatrixCase { "without spaces", "0,1,0;1,0,0;0,0,-1", true,
            { { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } } } },
        MatrixCase { "8 numbers", "1, 0, 0; 0, 1, 0; 0, 0", false, {}, "8 numbers" },
        MatrixCase { "10 numbers", "1, 0, 0; 0, 1, 0; 0, 0, 1, 0", false, {}, "10 numbers" },
        MatrixCase { "two rows", "1, 0, 0; 0, 1, 0", false, {}, "2 rows" },
        MatrixCase { "not numbers", "a, b, c; 1, 0, 0; 0, 0, 1", false, {}, "no number" },
        MatrixCase { "a number with a tail", "1x, 0, 0; 0, 1, 0; 0, 0, 1", false, {}, "no number" },
        MatrixCase { "not finite", "nan, 0, 0; 0, 1, 0; 0, 0, 1", false, {}, "no number" },
        MatrixCase { "scales", "2, 0, 0; 0, 1, 0; 0, 0, 1", false, {}, "no rotation" },
        MatrixCase { "two rows alike", "1, 0, 0; 1, 0, 0; 0, 0, 1", false, {}, "no rotation" },
        MatrixCase { "all zero", "0, 0, 0; 0, 0, 0; 0, 0, 0", false, {}, "no rotation" },
        MatrixCase { "off by more than 1e-3", "0.7, 0.7, 0; -0.7, 0.7, 0; 0, 0, 1", false, {},
            "no rotation" },
        MatrixCase { "within 1e-3", "0.7071, 0.7071, 0; -0.7071, 0.7071, 0; 0, 0, 1", true,
            { { { 0.7071, 0.7071, 0 }, { -0.7071, 0.7071, 0 }, { 0, 0, 1 } } } },
        MatrixCase { "45 degrees exactly",
            "0.70710678, -0.70710678, 0; 0.70710678, 0.70710678, "
            "0; 0, 0, 1",
            true,
            { { { 0.70710678, -0.70710678, 0 }, { 0.70710678, 0.70710678, 0 }, { 0, 0, 1 } } } }));

TEST(MountMatrix, EachRowTimesTheVector)
{
    const TMountMatrix swap { { { 0, -1, 0 }, { -1, 0, 0 }, { 0, 0, 1 } } };
    // Row by row: 0*1 - 1*2 + 0*3 = -2, then -1*1 = -1, then 3. Small whole numbers multiply
    // without rounding, so exact equality holds.
    EXPECT_EQ(ApplyMountMatrix(swap, { 1, 2, 3 }), (std::array<double, 3> { -2, -1, 3 }));
    // The swap above is symmetric and would give the same result with rows and columns confused.
    // This turn is not: (1, 0, 0) must come out as the first column (h, h, 0), while the
    // transposed product would give (h, -h, 0).
    const TMountMatrix turn { { { h, -h, 0 }, { h, h, 0 }, { 0, 0, 1 } } };
    const auto v = ApplyMountMatrix(turn, { 1, 0, 0 });
    EXPECT_NEAR(v[0], h, 1e-12);
    EXPECT_NEAR(v[1], h, 1e-12);
    EXPECT_EQ(v[2], 0);
}

// Previous is an input because the function keeps no state itself: the caller passes the last
// word, and a pose that decides nothing returns it unchanged.
struct PoseCase {
    const char* Name;
    std::array<double, 3> Acceleration; // g in the device's frame
    O Previous;
    O Expected;
};

void PrintTo(const PoseCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ScreenOrientation : public ::testing::TestWithParam<PoseCase> { };

TEST_P(ScreenOrientation, IsIioSensorProxysWord)
{
    const PoseCase& c = GetParam();
    // Comparing the names instead of the enum values makes a failure print words such as
    // "left-up".
    EXPECT_EQ(ScreenOrientationName(ScreenOrientationOf(c.Previous, c.Acceleration)),
        ScreenOrientationName(c.Expected));
}

// One g tilted by `degrees` from lying flat (screen up) towards +x or +y.
std::array<double, 3> tiltedX(double degrees)
{
    // The sine goes to the tilted axis and minus the cosine to z, so the vector stays at 1 g: 0
    // degrees is (0, 0, -1), lying flat, and 36 degrees is about (0.588, 0, -0.809).
    const double r = degrees * std::numbers::pi / 180;
    return { std::sin(r), 0, -std::cos(r) };
}
std::array<double, 3> tiltedY(double degrees)
{
    // The same tilt along y; a negative angle leans towards -y, so -36 degrees gives y of about
    // -0.588, the side that reads as normal.
    const double r = degrees * std::numbers::pi / 180;
    return { 0, std::sin(r), -std::cos(r) };
}
// iio-sensor-proxy's test vectors are counts with 1 g as 256 and a scale of 9.81/256 m/s².
std::array<double, 3> proxyCounts(double x, double y, double z)
{
    // Turns a count into g through m/s². 256 counts become 9.81 / 9.80665, about 1.0003 g, and the
    // small excess does not matter because the orientation depends on angles.
    const double g = 9.81 / 256 / standardGravity;
    return { x * g, y * g, z * g };
}

// The angle of an axis against the other two is rounded to whole degrees and must then exceed 35.
// For (0.7, 0.7, -0.14) both x and y stand at about 44 degrees, so neither wins and the previous
// word stays. For (-0.9, -0.5, 0) x is at 61 and y at 29, so x decides alone. The count 183 beside
// 256 is 35.56 degrees, rounded to 36, which puts both axes past the limit and keeps Normal; 176
// is 34.5, rounded to 35, which leaves y to decide.
INSTANTIATE_TEST_SUITE_P(Thresholds, ScreenOrientation,
    ::testing::Values(PoseCase { "upright", { 0, -1, 0 }, O::Undefined, O::Normal },
        PoseCase { "upside down", { 0, 1, 0 }, O::Undefined, O::BottomUp },
        PoseCase { "on its right edge", { 1, 0, 0 }, O::Undefined, O::LeftUp },
        PoseCase { "on its left edge", { -1, 0, 0 }, O::Undefined, O::RightUp },
        PoseCase { "flat, nothing before", { 0, 0, -1 }, O::Undefined, O::Undefined },
        PoseCase { "flat keeps the last word", { 0, 0, -1 }, O::LeftUp, O::LeftUp },
        PoseCase { "screen down keeps it too", { 0, 0, 1 }, O::Normal, O::Normal },
        PoseCase { "36 degrees to x turns", tiltedX(36), O::Undefined, O::LeftUp },
        PoseCase {
            "35.4 degrees rounds to 35 and does not", tiltedX(35.4), O::Undefined, O::Undefined },
        PoseCase { "35.8 degrees rounds to 36 and does", tiltedX(35.8), O::Normal, O::LeftUp },
        PoseCase { "36 degrees to y", tiltedY(36), O::Undefined, O::BottomUp },
        PoseCase { "36 degrees to -y", tiltedY(-36), O::LeftUp, O::Normal },
        PoseCase { "34 degrees to -y keeps", tiltedY(-34), O::LeftUp, O::LeftUp },
        PoseCase { "past 35 towards two edges keeps", { 0.7, 0.7, -0.14 }, O::RightUp, O::RightUp },
        PoseCase { "sideways wins over a small lean", { -0.9, -0.5, 0 }, O::Normal, O::RightUp },
        // test-orientation.c of iio-sensor-proxy
        PoseCase { "proxy: normal", proxyCounts(0, -256, 0), O::Undefined, O::Normal },
        PoseCase { "proxy: right-up", proxyCounts(-256, 0, 0), O::Undefined, O::RightUp },
        PoseCase { "proxy: left-up", proxyCounts(256, 0, 0), O::Undefined, O::LeftUp },
        PoseCase { "proxy: bottom-up", proxyCounts(0, 256, 0), O::Undefined, O::BottomUp },
        PoseCase { "proxy: threshold 183", proxyCounts(183, -256, 0), O::Normal, O::Normal },
        PoseCase { "proxy: threshold 176", proxyCounts(176, -256, 0), O::Normal, O::Normal }));

// iio-sensor-proxy's mount matrix tests: a quirked tablet's raw counts, its scale and matrix.
struct QuirkCase {
    const char* Name;
    // Counts in the chip's own frame, before scale and matrix.
    std::array<double, 3> Raw;
    double Scale; // m/s² per count
    const char* Matrix;
    O Expected;
};

void PrintTo(const QuirkCase& c, std::ostream* os)
{
    *os << c.Name;
}

class QuirkedTablet : public ::testing::TestWithParam<QuirkCase> { };

TEST_P(QuirkedTablet, ReadsAsIioSensorProxyReadsIt)
{
    const QuirkCase& c = GetParam();
    const TMountMatrixParse parse = ParseMountMatrix(c.Matrix);
    // The matrix is dereferenced below, so a text that does not parse has to end the test here.
    ASSERT_TRUE(parse.Matrix) << parse.Reason;
    std::array<double, 3> g {};
    // Scaling comes before the matrix, but as the scale is the same for the three axes the order
    // does not change the result. Onda upright: 523 * 0.019163 / 9.80665 is about 1.022 g on the
    // chip's x.
    for (std::size_t i = 0; i < 3; ++i)
        g[i] = c.Raw[i] * c.Scale / standardGravity;
    EXPECT_EQ(ScreenOrientationName(
                  ScreenOrientationOf(O::Undefined, ApplyMountMatrix(*parse.Matrix, g))),
        ScreenOrientationName(c.Expected));
}

// This matrix maps a chip vector (x, y, z) to (-y, -x, z). Onda upright, (523, 13, 5), becomes
// (-13, -523, 5) and reads normal. Winbook turned, (15, -25, -14), becomes (25, -15, -14): x
// stands at about 51 degrees and y at 28, so x decides and gives left-up.
INSTANTIATE_TEST_SUITE_P(ProxyVectors, QuirkedTablet,
    ::testing::Values(QuirkCase { "Onda v975 upright", { 523, 13, 5 }, 0.019163,
                          "0, -1, 0; -1, 0, 0; 0, 0, 1", O::Normal },
        QuirkCase { "Onda v975 turned", { 8, 521, -67 }, 0.019163, "0, -1, 0; -1, 0, 0; 0, 0, 1",
            O::RightUp },
        QuirkCase { "Winbook TW100 upright", { 24, 0, -21 }, 0.306457,
            "0, -1, 0; -1, 0, 0; 0, 0, 1", O::Normal },
        QuirkCase { "Winbook TW100 turned", { 15, -25, -14 }, 0.306457,
            "0, -1, 0; -1, 0, 0; 0, 0, 1", O::LeftUp }));

// These strings are also what the Orientation extra reading returns as its text, so a changed
// spelling shows up in the testbed cases below too.
TEST(ScreenOrientation, NamesAreIioSensorProxys)
{
    EXPECT_EQ(ScreenOrientationName(O::Undefined), "undefined");
    EXPECT_EQ(ScreenOrientationName(O::Normal), "normal");
    EXPECT_EQ(ScreenOrientationName(O::BottomUp), "bottom-up");
    EXPECT_EQ(ScreenOrientationName(O::LeftUp), "left-up");
    EXPECT_EQ(ScreenOrientationName(O::RightUp), "right-up");
}

TEST(Proximity, NearWithATenPercentMarginEachWay)
{
    // Level 100: the level plus 10 % after a raw value at or below it, minus 10 % after one
    // above it, as iio-sensor-proxy compares.
    struct Step {
        double Value;
        bool Near;
    };
    // The order matters, since each value is judged against the one before it. 105 is not near,
    // yet it lies above 100, so the limit for 111 drops to 90. 95 is still near after 111, but
    // lies below 100, so 91 is measured against 110 and is far. 110 after 99 equals the limit and
    // is not near: the comparison is strict.
    const std::array<Step, 8> steps { { { 105, false }, { 111, true }, { 95, true }, { 91, false },
        { 99, false }, { 110, false }, { 110.5, true }, { 90.5, true } } };
    // Starting at or below the level makes the first value face the upper limit, 110.
    double previous = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(IsNear(s.Value, 100, previous), s.Near) << s.Value << " after " << previous;
        // What is carried over is the raw value, not the near or far answer. Carrying the answer
        // would change the results for 105 followed by 111 and for 95 followed by 91 in their
        // limits.
        previous = s.Value;
    }
}

} // namespace

namespace {

// Finds a sensor by the channel at the end of its id, returning the first match or nullptr. The
// pointer belongs to the array, so it is valid only while the array lives. Where two devices offer
// the same channel, use the full id instead.
const TCustomSensor* sensorNamed(const TSensorArray& sensors, std::string_view channel)
{
    for (const auto& s : sensors) {
        // The "#" belongs to the comparison: without it a channel would also match the tail of a
        // longer channel name.
        if (s->UniqueId().ends_with("#" + std::string(channel)))
            return s.get();
    }
    return nullptr;
}

// ReadExtra takes an index, so the name is first looked up in the list and its position passed on.
// Each call is a real read, which matters for Orientation and Near: their answers depend on the
// read before.
TReading extraNamed(const TCustomSensor& sensor, std::string_view name)
{
    const auto extras = sensor.ExtraReadings();
    for (std::size_t i = 0; i < extras.size(); ++i) {
        if (extras[i].Name == name)
            return sensor.ReadExtra(i);
    }
    // A non-fatal failure, because the fatal assertions of GoogleTest work only in functions
    // returning void. The default reading lets the caller carry on to its own checks.
    ADD_FAILURE() << "no extra reading " << name;
    return {};
}

using M = TCustomMotionSensor::TProperty;
// An accelerometer lying flat with its chip turned: raw (x, y, z) = (1000, 0, 0) counts of
// 0.001 g... in m/s², so that a matrix is seen in where the g goes.
TAttributes turnedChip(std::string sysfsMatrix)
{
    // 1000 counts times 0.00980665 m/s² are 9.80665 m/s², exactly 1 g on the chip's x. A matrix
    // therefore shows its first column in the three readings.
    TAttributes a { { "name", "accel\n" }, { "in_accel_x_raw", "1000\n" },
        { "in_accel_y_raw", "0\n" }, { "in_accel_z_raw", "0\n" },
        { "in_accel_scale", "0.00980665\n" } };
    // An empty argument leaves the attribute out altogether, instead of creating one without
    // content. The newline is added as sysfs files end with one.
    if (!sysfsMatrix.empty())
        a.emplace_back("in_accel_mount_matrix", sysfsMatrix + "\n");
    return a;
}

// One device with up to two matrices and the frame it must end up in. Source is matched as a part,
// both in the axes' readings and in the Orientation's.
struct FrameCase {
    const char* Name;
    const char* Udev; // ACCEL_MOUNT_MATRIX, or ""
    const char* Sysfs; // in_accel_mount_matrix, or ""
    std::array<double, 3> Expected; // g
    const char* Orientation;
    const char* Source; // a part of every reading's source
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.Name;
}

class AccelerometerFrame : public ::testing::TestWithParam<FrameCase> { };

TEST_P(AccelerometerFrame, IsTheFirstMatrixThatIsARotation)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const FrameCase& c = GetParam();
    Testbed bed;
    TAttributes properties;
    // The property is added only for a text with content, so the device can also be tried without
    // any udev matrix.
    if (*c.Udev != '\0')
        properties.emplace_back("ACCEL_MOUNT_MATRIX", c.Udev);
    bed.Add("iio", "iio:device0", turnedChip(c.Sysfs), properties);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    // Fatal, since sensors[0] is taken right after.
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& accel = *sensors[0];
    for (std::size_t i = 0; i < 3; ++i) {
        // Steps from the X property to Y and Z by adding 0, 1 and 2, which relies on the three
        // being consecutive in the enumeration.
        const TReading r = accel.Read(o(M::AccelerationX) + static_cast<std::uint8_t>(i));
        ASSERT_TRUE(r.Ok()) << r.Reason;
        EXPECT_NEAR(r.Value, c.Expected[i], 1e-9) << "axis " << i;
        EXPECT_NE(r.Source.find(c.Source), std::string::npos) << r.Source;
    }
    // The word has to come from the same turned vector as the axes, so it is held to the same
    // matrix in its source.
    const TReading word = extraNamed(accel, "Orientation");
    ASSERT_TRUE(word.Ok()) << word.Reason;
    EXPECT_EQ(word.Text, c.Orientation);
    EXPECT_NE(word.Source.find(c.Source), std::string::npos) << word.Source;
}

// In "udev beats sysfs" the two matrices send the 1 g to opposite ends of y: udev's gives -1 and
// normal, sysfs's would give +1 and bottom-up, so the winner cannot be mistaken. A refused matrix
// does not stop the search: the next one is tried, and the source then names the matrix in use as
// well as the one ignored and why. With none left the chip's values pass unturned.
INSTANTIATE_TEST_SUITE_P(Matrices, AccelerometerFrame,
    ::testing::Values(
        FrameCase { "no matrix: the chip's frame", "", "", { 1, 0, 0 }, "left-up", "" },
        FrameCase { "sysfs matrix", "", "0, 1, 0; 1, 0, 0; 0, 0, 1", { 0, 1, 0 }, "bottom-up",
            "mount matrix in_accel_mount_matrix" },
        FrameCase { "udev beats sysfs", "0, -1, 0; -1, 0, 0; 0, 0, 1", "0, 1, 0; 1, 0, 0; 0, 0, 1",
            { 0, -1, 0 }, "normal", "mount matrix udev ACCEL_MOUNT_MATRIX" },
        FrameCase { "a udev matrix of 8 numbers gives way to sysfs", "0, -1, 0; -1, 0, 0; 0, 0",
            "-1, 0, 0; 0, 1, 0; 0, 0, 1", { -1, 0, 0 }, "right-up",
            "mount matrix in_accel_mount_matrix (udev ACCEL_MOUNT_MATRIX ignored: not 3 rows of 3 "
            "numbers (3 rows, 8 numbers))" },
        FrameCase { "10 numbers: the chip's frame, and why", "", "1, 0, 0; 0, 1, 0; 0, 0, 1, 0",
            { 1, 0, 0 }, "left-up",
            "chip frame: in_accel_mount_matrix ignored: not 3 rows of 3 numbers (3 rows, 10 "
            "numbers)" },
        FrameCase { "not numbers", "x, y, z; 1, 0, 0; 0, 0, 1", "", { 1, 0, 0 }, "left-up",
            "chip frame: udev ACCEL_MOUNT_MATRIX ignored: row 1 has no number" },
        FrameCase { "no rotation", "", "2, 0, 0; 0, 2, 0; 0, 0, 2", { 1, 0, 0 }, "left-up",
            "chip frame: in_accel_mount_matrix ignored: no rotation" }));

// Both attributes are valid rotations, so only their order decides. mount_matrix moves the 1 g to
// y, while in_mount_matrix would leave y at 0 and put -1 on x.
TEST(AccelerometerFrame, MountMatrixAttributesInTheKernelsOrder)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    TAttributes a = turnedChip("");
    a.emplace_back("mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, 1\n");
    a.emplace_back("in_mount_matrix", "-1, 0, 0; 0, 1, 0; 0, 0, 1\n");
    bed.Add("iio", "iio:device0", a);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TReading y = sensors[0]->Read(o(M::AccelerationY));
    EXPECT_NEAR(y.Value, 1, 1e-9);
    // Compared as a whole: a valid matrix that merely comes later is not mentioned as ignored.
    EXPECT_EQ(y.Source, "mount matrix mount_matrix");
}

TEST(AccelerometerFrame, GyroscopeAndMagnetometerTurnAlike)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // Two channel types in one device, each with its own matrix, so a matrix used for the wrong
    // type shows. Neither has a scale attribute, and the raw counts are then used as they are.
    bed.Add("iio", "iio:device0",
        { { "name", "imu\n" }, { "in_anglvel_x_raw", "0\n" }, { "in_anglvel_y_raw", "2\n" },
            { "in_anglvel_z_raw", "0\n" },
            { "in_anglvel_mount_matrix", "0, 1, 0; 1, 0, 0; 0, 0, -1\n" },
            { "in_magn_x_raw", "0\n" }, { "in_magn_y_raw", "0\n" }, { "in_magn_z_raw", "3\n" },
            { "in_magn_mount_matrix", "1, 0, 0; 0, 1, 0; 0, 0, -1\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    // The one device gives one sensor for each channel type.
    ASSERT_EQ(sensors.size(), 2U);
    const TCustomSensor* gyro = sensorNamed(sensors, "anglvel");
    const TCustomSensor* magn = sensorNamed(sensors, "magn");
    ASSERT_TRUE(gyro && magn);
    constexpr double degPerRad = 180 / std::numbers::pi;
    // The matrix swaps x and y, so the 2 rad/s on the chip's y appears on x, as 2 * 57.2958, about
    // 114.59 degrees per second.
    EXPECT_NEAR(gyro->Read(o(M::AngleAccelX)).Value, 2 * degPerRad, 1e-9);
    EXPECT_NEAR(gyro->Read(o(M::AngleAccelY)).Value, 0, 1e-9);
    using Or = TCustomOrientationSensor::TProperty;
    // The raw 3 on z is negated by the matrix's last row, and the reading is 100 times the count,
    // hence -300.
    EXPECT_NEAR(magn->Read(o(Or::HeadingZ)).Value, -300, 1e-9);
    EXPECT_EQ(magn->ExtraReadings().size(), 0U) << "only accelerometers tell the orientation";
}

// Four devices cover the outcomes in turn: udev's word, a kernel label that names a place, a udev
// word that is refused, and a label that names none. The checks take the sensors by index, so they
// rely on the array following the device numbers.
TEST(AccelerometerLocation, IsUdevsWordElseTheKernelsLabel)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    TAttributes lid = turnedChip("");
    bed.Add("iio", "iio:device0", lid, { { "ACCEL_LOCATION", "display" } });
    TAttributes base = turnedChip("");
    base.emplace_back("label", "accel-base\n");
    bed.Add("iio", "iio:device1", base);
    TAttributes odd = turnedChip("");
    bed.Add("iio", "iio:device2", odd, { { "ACCEL_LOCATION", "keyboard" } });
    TAttributes none = turnedChip("");
    none.emplace_back("label", "accel\n");
    bed.Add("iio", "iio:device3", none);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 4U);
    EXPECT_EQ(extraNamed(*sensors[0], "Location").Text, "display");
    EXPECT_EQ(extraNamed(*sensors[1], "Location").Text, "base");
    const TReading refused = extraNamed(*sensors[2], "Location");
    // A word that is present but unknown is Invalid and quoted in the reason, unlike the last
    // device, which has nothing usable and gives NoData.
    EXPECT_EQ(refused.Status, TReadStatus::Invalid);
    EXPECT_NE(refused.Reason.find("\"keyboard\" is neither display nor base"), std::string::npos)
        << refused.Reason;
    // A refused location is confined to its own reading; the acceleration of the same sensor stays
    // available.
    EXPECT_TRUE(sensors[2]->Read(o(M::AccelerationX)).Ok());
    const TReading nowhere = extraNamed(*sensors[3], "Location");
    EXPECT_EQ(nowhere.Status, TReadStatus::NoData) << "a label that names no place";
    EXPECT_NE(nowhere.Reason.find("no ACCEL_LOCATION from udev"), std::string::npos)
        << nowhere.Reason;
}

TEST(AccelerometerOrientation, FollowsTheDeviceAsItTurnsAndKeepsItLyingFlat)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    const std::string path = bed.Add("iio", "iio:device0", turnedChip(""));
    // Opened once for the whole loop, because the last word is remembered between reads of the
    // same sensor. Opening it again for each pose would lose what lying flat has to keep.
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    struct Pose {
        const char* X;
        const char* Y;
        const char* Z;
        const char* Word;
    };
    // The flat pose comes twice, after normal and after right-up, and must repeat a different word
    // each time. A fixed answer for lying flat would fail one of the two.
    for (const Pose& p : { Pose { "0", "-1000", "0", "normal" },
             Pose { "0", "0", "-1000", "normal" }, Pose { "-1000", "0", "0", "right-up" },
             Pose { "0", "0", "-1000", "right-up" }, Pose { "0", "1000", "0", "bottom-up" } }) {
        // The three axes are set before the one read of the pose. A read in between would see a
        // mixture of two poses and could store its word as the last one.
        bed.SetAttribute(path, "in_accel_x_raw", p.X);
        bed.SetAttribute(path, "in_accel_y_raw", p.Y);
        bed.SetAttribute(path, "in_accel_z_raw", p.Z);
        EXPECT_EQ(extraNamed(*sensors[0], "Orientation").Text, p.Word)
            << p.X << " " << p.Y << " " << p.Z;
    }
}

// Attributes and Properties hold only the faulty part of the device; the test adds the rest.
// Channel and Extra pick the reading that must fail, with Status and a part of its Reason.
struct BadCase {
    const char* Name;
    TAttributes Attributes;
    TAttributes Properties;
    const char* Channel;
    const char* Extra;
    TReadStatus Status;
    const char* Reason;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.Name;
}

class IioBadInput : public ::testing::TestWithParam<BadCase> { };

TEST_P(IioBadInput, LeavesThatReadingUnavailableWithItsReason)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const BadCase& c = GetParam();
    Testbed bed;
    // A copy, since the parameter is const and shared, and the attributes common to the cases are
    // appended to it.
    TAttributes a = c.Attributes;
    a.emplace_back("name", "drv\n");
    // A healthy neighbour in the same device, read at the end to show that the bad input does not
    // spread.
    a.emplace_back("in_temp_input", "21000\n");
    bed.Add("iio", "iio:device0", a, c.Properties);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    const TCustomSensor* sensor = sensorNamed(sensors, c.Channel);
    // The sensor itself must still be listed: bad input makes its extra reading fail, it does not
    // remove the sensor.
    ASSERT_NE(sensor, nullptr);
    const TReading r = extraNamed(*sensor, c.Extra);
    EXPECT_EQ(r.Status, c.Status) << r.Reason;
    EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << r.Reason;
    const TCustomSensor* temp = sensorNamed(sensors, "temp");
    ASSERT_NE(temp, nullptr);
    EXPECT_TRUE(temp->Read(0).Ok()) << "the device's other sensors read";
}

// The status tells two kinds of trouble apart. Content that is there but wrong, such as 3 or 5
// quaternion values or a near level that is no number above 0, is Invalid. A raw value without the
// scale it needs is Unavailable. The hinge case has a second, complete angle, in_angl1_input,
// which must not stand in for the first.
INSTANTIATE_TEST_SUITE_P(Inputs, IioBadInput,
    ::testing::Values(
        BadCase { "a quaternion of three values",
            { { "in_rot_quaternion_raw", "1 2 3\n" }, { "in_rot_quaternion_scale", "0.5\n" } }, {},
            "rot", "QuaternionW", TReadStatus::Invalid,
            "in_rot_quaternion_raw gives 3 values, not 4" },
        BadCase { "a quaternion of five values",
            { { "in_rot_quaternion_raw", "1 2 3 4 5\n" }, { "in_rot_quaternion_scale", "0.5\n" } },
            {}, "rot", "QuaternionX", TReadStatus::Invalid, "gives 5 values, not 4" },
        BadCase { "a quaternion without its scale", { { "in_rot_quaternion_raw", "1 2 3 4\n" } },
            {}, "rot", "QuaternionZ", TReadStatus::Unavailable,
            "in_rot_quaternion_raw has no scale" },
        BadCase { "a hinge angle without its scale",
            { { "in_angl0_raw", "1800\n" }, { "in_angl1_input", "90\n" } }, {}, "angl0", "Angle",
            TReadStatus::Unavailable, "in_angl0_raw has no scale" },
        BadCase { "a near level that is not a number", { { "in_proximity_raw", "50\n" } },
            { { "PROXIMITY_NEAR_LEVEL", "close" } }, "proximity", "Near", TReadStatus::Invalid,
            "udev PROXIMITY_NEAR_LEVEL \"close\" is no level above 0" },
        BadCase { "a near level of 0",
            { { "in_proximity_raw", "50\n" }, { "in_proximity_nearlevel", "0\n" } }, {},
            "proximity", "Near", TReadStatus::Invalid,
            "in_proximity_nearlevel \"0\" is no level above 0" }));

TEST(IioExtras, QuaternionHingeStepsAndEulerAnglesRead)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // The quaternion has a scale of its own, while yaw and roll share in_rot_scale: 100 * 0.1 is
    // 10 and 7 * 0.1 is 0.7. Pitch comes as an _input value, already in its unit, so the shared
    // scale must not touch it and -12.5 stays -12.5.
    bed.Add("iio", "iio:device0",
        { { "name", "dev_rotation\n" }, { "in_rot_quaternion_raw", "-1120 31 3300 16380\n" },
            { "in_rot_quaternion_scale", "0.000061\n" }, { "in_rot_yaw_raw", "100\n" },
            { "in_rot_pitch_input", "-12.5\n" }, { "in_rot_roll_raw", "7\n" },
            { "in_rot_scale", "0.1\n" } });
    // The scale here is the one for the whole type, in_angl_scale, not in_angl0_scale, and has to
    // be found all the same: 1800 * 0.1 is 180.
    bed.Add("iio", "iio:device1",
        { { "name", "hinge\n" }, { "in_angl0_raw", "1800\n" }, { "in_angl_scale", "0.1\n" } });
    bed.Add("iio", "iio:device2",
        { { "name", "resolver\n" }, { "in_angl0_raw", "1024\n" },
            { "in_angl0_scale", "0.0015339808\n" } });
    bed.Add("iio", "iio:device3", { { "name", "pedometer\n" }, { "in_steps_input", "4212\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 4U);
    // The attribute lists x, y, z and then w, so W is the fourth number: 16380 * 0.000061 is about
    // 0.999.
    EXPECT_NEAR(extraNamed(*sensors[0], "QuaternionW").Value, 16380 * 0.000061, 1e-12);
    EXPECT_NEAR(extraNamed(*sensors[0], "QuaternionX").Value, -1120 * 0.000061, 1e-12);
    EXPECT_NEAR(extraNamed(*sensors[0], "QuaternionY").Value, 31 * 0.000061, 1e-12);
    EXPECT_NEAR(extraNamed(*sensors[0], "QuaternionZ").Value, 3300 * 0.000061, 1e-12);
    EXPECT_NEAR(extraNamed(*sensors[0], "Yaw").Value, 10, 1e-9);
    EXPECT_NEAR(extraNamed(*sensors[0], "Pitch").Value, -12.5, 1e-9);
    EXPECT_NEAR(extraNamed(*sensors[0], "Roll").Value, 0.7, 1e-9);
    EXPECT_NEAR(extraNamed(*sensors[1], "Angle").Value, 180, 1e-9) << "the hinge's degrees";
    // 1024 * 0.0015339808 is about 1.5707963 rad, a quarter turn. The scale is rounded to ten
    // decimals, which leaves an error near 1e-6 degrees, so the tolerance is wider than for the
    // hinge.
    EXPECT_NEAR(extraNamed(*sensors[2], "Angle").Value, 90, 1e-5) << "radians in degrees";
    EXPECT_EQ(extraNamed(*sensors[3], "Steps").Value, 4212);
    // Goes through all extra readings of the four sensors: counts and quaternion parts have no
    // unit, angles are in degrees.
    for (const auto& s : sensors) {
        for (const TExtraReading& e : s->ExtraReadings())
            EXPECT_EQ(e.Unit,
                e.Name == "Steps" || e.Name.starts_with("Quaternion") ? TUnit::None
                                                                      : TUnit::Degree);
    }
}

TEST(IioProximity, NearAndFarOnBothSidesOfTheLevel)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // This device carries both levels, 200 from udev and 900 from the kernel. Its column in the
    // steps follows 200, so udev's level wins; the second device has only the 900.
    const std::string udev = bed.Add("iio", "iio:device0",
        { { "name", "vcnl4000\n" }, { "in_proximity_raw", "0\n" },
            { "in_proximity_nearlevel", "900\n" } },
        { { "PROXIMITY_NEAR_LEVEL", "200" } });
    const std::string sysfs = bed.Add("iio", "iio:device1",
        { { "name", "stk3310\n" }, { "in_proximity_raw", "0\n" },
            { "in_proximity_nearlevel", "900\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 2U);
    struct Step {
        const char* Raw;
        const char* UdevLevel200;
        const char* SysfsLevel900;
    };
    // Level 200 switches at 220 and 180, level 900 at 990 and 810. 215 stays far after 100, and
    // 230 is near. 190 is near after 230, but 170 after 190 is measured against 220. At 800 the
    // previous 850 is above 200 yet below 900, so the first sensor stays near and the second, now
    // measured against 990, turns far.
    for (const Step& s :
        { Step { "100", "no", "no" }, Step { "215", "no", "no" }, Step { "230", "yes", "no" },
            Step { "190", "yes", "no" }, Step { "170", "no", "no" }, Step { "1000", "yes", "yes" },
            Step { "850", "yes", "yes" }, Step { "800", "yes", "no" } }) {
        bed.SetAttribute(udev, "in_proximity_raw", s.Raw);
        bed.SetAttribute(sysfs, "in_proximity_raw", s.Raw);
        // Near is read once for each step, because a read makes the current raw value the previous
        // one for the next.
        EXPECT_EQ(extraNamed(*sensors[0], "Near").Text, s.UdevLevel200) << s.Raw;
        EXPECT_EQ(extraNamed(*sensors[1], "Near").Text, s.SysfsLevel900) << s.Raw;
        EXPECT_TRUE(sensors[0]->Read(1).Ok()) << "HumanProximity reads beside it";
    }
}

TEST(IioProximity, NearWithoutALevelSaysSo)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    bed.Add("iio", "iio:device0", { { "name", "prox\n" }, { "in_proximity_raw", "3\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TReading near = extraNamed(*sensors[0], "Near");
    // Without a level there is nothing to compare with, so the reading is refused instead of
    // reporting far.
    EXPECT_EQ(near.Status, TReadStatus::Unavailable);
    EXPECT_NE(near.Reason.find("no near level"), std::string::npos) << near.Reason;
    EXPECT_TRUE(sensors[0]->Read(1).Ok()) << "HumanProximity reads beside it";
}

} // namespace

namespace {

// The fake tablet of tests/devices: its accelerometer is mounted turned, which udev's hwdb
// matrix undoes; the kernel's in_accel_mount_matrix (the identity) is wrong and must lose.
class FakeTablet : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests below can count on
    // the devices being loaded.
    void SetUp() override
    {
        SENSORSCOPE_REQUIRE_UMOCKDEV();
        const std::string path
            = std::string(SENSORSCOPE_UDEV_TEST_SOURCE) + "/../devices/tablet.umockdev";
        gchar* text = nullptr;
        ASSERT_TRUE(g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) << path;
        bed_.AddFromString(text);
        // g_file_get_contents allocates the buffer and leaves it to the caller to free with
        // g_free.
        g_free(text);
    }

    // These paths have to match the device description loaded in SetUp. They serve as the target
    // of SetAttribute and, for the two proximity devices, as the first part of the sensor's id.
    static constexpr const char* accel
        = "/sys/devices/platform/80860F41:01/i2c-1/i2c-BOSC0200:00/iio:device0";
    static constexpr const char* ltr501
        = "/sys/devices/platform/80860F41:02/i2c-2/i2c-LTER0501:00/iio:device2";
    static constexpr const char* vcnl4040
        = "/sys/devices/platform/80860F41:02/i2c-2/i2c-VCNL4040:00/iio:device3";

    // GoogleTest makes a new fixture object for each test, so attributes changed in one test do
    // not reach the next.
    Testbed bed_;
};

TEST_F(FakeTablet, FourPosesAndFlatGiveTheFiveWords)
{
    struct Pose {
        const char* Name;
        std::array<const char*, 3> Chip; // raw counts as the turned chip gives them, 1 g = 1023
        const char* Word;
    };
    // The matrix turns a chip vector (x, y, z) into (-y, -x, z). "On its right edge", (-5, -1023,
    // 40), becomes (1023, 5, 40) and reads left-up; "upside down", (-1020, -8, 25), becomes (8,
    // 1020, 25) and reads bottom-up. Flat gives (20, -14, -1023), where no edge is past the limit
    // and no earlier word exists, hence undefined.
    for (const Pose& p : { Pose { "upright", { "1023", "12", "-30" }, "normal" },
             Pose { "upside down", { "-1020", "-8", "25" }, "bottom-up" },
             Pose { "on its right edge", { "-5", "-1023", "40" }, "left-up" },
             Pose { "on its left edge", { "9", "1019", "-33" }, "right-up" },
             Pose { "flat on a table", { "14", "-20", "-1023" }, "undefined" } }) {
        bed_.SetAttribute(accel, "in_accel_x_raw", p.Chip[0]);
        bed_.SetAttribute(accel, "in_accel_y_raw", p.Chip[1]);
        bed_.SetAttribute(accel, "in_accel_z_raw", p.Chip[2]);
        // A fresh start for each pose, as `show` makes one: lying flat tells nothing then.
        const TSensorArray sensors = OpenSource(IioSourceUnit);
        const TCustomSensor* sensor = sensorNamed(sensors, "accel");
        ASSERT_NE(sensor, nullptr);
        const TReading word = extraNamed(*sensor, "Orientation");
        EXPECT_EQ(word.Text, p.Word) << p.Name;
        EXPECT_EQ(word.Source, "mount matrix udev ACCEL_MOUNT_MATRIX") << p.Name;
    }
}

TEST_F(FakeTablet, UdevsMatrixBeatsTheKernels)
{
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    const TCustomSensor* sensor = sensorNamed(sensors, "accel");
    ASSERT_NE(sensor, nullptr);
    // Chip (1023, 12, -30) through "0, -1, 0; -1, 0, 0; 0, 0, 1": device (-12, -1023, -30).
    const double count = 0.009582 / standardGravity;
    // One count is 0.009582 m/s², about 0.000977 g. The kernel's identity would leave the 1023
    // counts on x; udev's matrix moves them to y with the sign turned, so these three values tell
    // the two apart.
    EXPECT_NEAR(sensor->Read(o(M::AccelerationX)).Value, -12 * count, 1e-12);
    EXPECT_NEAR(sensor->Read(o(M::AccelerationY)).Value, -1023 * count, 1e-12);
    EXPECT_NEAR(sensor->Read(o(M::AccelerationZ)).Value, -30 * count, 1e-12);
    EXPECT_EQ(extraNamed(*sensor, "Location").Text, "display");
}

TEST_F(FakeTablet, NearAndFarOnBothSidesOfEachLevel)
{
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    const TCustomSensor* udevLevel = nullptr;
    const TCustomSensor* sysfsLevel = nullptr;
    // Two devices have a proximity channel, and sensorNamed would return the first for both. The
    // full id, the device's path followed by "#proximity", tells them apart.
    for (const auto& s : sensors) {
        if (s->UniqueId() == std::string(ltr501) + "#proximity")
            udevLevel = s.get();
        if (s->UniqueId() == std::string(vcnl4040) + "#proximity")
            sysfsLevel = s.get();
    }
    ASSERT_TRUE(udevLevel && sysfsLevel);
    // PROXIMITY_NEAR_LEVEL=100 on the ltr501, in_proximity_nearlevel=220 on the vcnl4040.
    struct Step {
        const char* Raw;
        const char* Near100;
        const char* Near220;
    };
    // Level 100 switches at 110 and 90, level 220 at 242 and 198. 95 stays near 100 after 120, and
    // 80 after 95 is far. 250 passes both upper limits. 210 stays near for 220, since 250 came
    // before and 210 is above 198; the next value, 190, is far there but still near for 100.
    for (const Step& s : { Step { "50", "no", "no" }, Step { "120", "yes", "no" },
             Step { "95", "yes", "no" }, Step { "80", "no", "no" }, Step { "250", "yes", "yes" },
             Step { "210", "yes", "yes" }, Step { "190", "yes", "no" } }) {
        // Both devices get the same raw value, so a difference between the two answers comes from
        // their levels alone.
        bed_.SetAttribute(ltr501, "in_proximity_raw", s.Raw);
        bed_.SetAttribute(vcnl4040, "in_proximity_raw", s.Raw);
        EXPECT_EQ(extraNamed(*udevLevel, "Near").Text, s.Near100) << s.Raw;
        EXPECT_EQ(extraNamed(*sysfsLevel, "Near").Text, s.Near220) << s.Raw;
    }
}

} // namespace

namespace {

// A quantity no kind has a property for, in the unit the kernel's ABI gives it.
struct UnnamedCase {
    const char* Name;
    // The quantity's own attributes; the test adds only the device's name, so no other channel can
    // supply the reading.
    TAttributes Attributes;
    const char* Channel;
    const char* Extra;
    TUnit Unit;
    double Value;
};

void PrintTo(const UnnamedCase& c, std::ostream* os)
{
    *os << c.Name;
}

class IioUnnamedQuantity : public ::testing::TestWithParam<UnnamedCase> { };

TEST_P(IioUnnamedQuantity, IsAnExtraReadingInTheKernelsUnit)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const UnnamedCase& c = GetParam();
    Testbed bed;
    TAttributes a = c.Attributes;
    a.emplace_back("name", "drv\n");
    bed.Add("iio", "iio:device0", a);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    const TCustomSensor* sensor = sensorNamed(sensors, c.Channel);
    ASSERT_NE(sensor, nullptr);
    // Fatal, because the lines below take the extra reading at index 0. It also rules out a second
    // extra made from the same attributes, such as one for the scale.
    ASSERT_EQ(sensor->ExtraReadings().size(), 1U);
    EXPECT_EQ(sensor->ExtraReadings()[0].Name, c.Extra);
    EXPECT_EQ(sensor->ExtraReadings()[0].Unit, c.Unit);
    const TReading r = sensor->ReadExtra(0);
    ASSERT_TRUE(r.Ok()) << r.Reason;
    EXPECT_DOUBLE_EQ(r.Value, c.Value);
}

// Raw values are multiplied by their scale: 250 * 0.001 is 0.25 S/m, 400 * 0.0001 is 0.04 percent,
// and 7000 * 0.001 is pH 7. An _input value passes as it is. The infrared intensity has no scale
// and keeps its 41, and it appears under the channel "light", not under the "intensity" of its
// attribute name.
INSTANTIATE_TEST_SUITE_P(Quantities, IioUnnamedQuantity,
    ::testing::Values(
        UnnamedCase { "particle matter", { { "in_massconcentration_pm2p5_input", "12.5\n" } },
            "massconcentration", "Pm2p5MassConcentration", TUnit::MicrogramPerCubicMetre, 12.5 },
        UnnamedCase { "conductivity",
            { { "in_electricalconductivity_raw", "250\n" },
                { "in_electricalconductivity_scale", "0.001\n" } },
            "electricalconductivity", "ElectricalConductivity", TUnit::SiemensPerMetre, 0.25 },
        UnnamedCase { "carbon dioxide",
            { { "in_concentration_co2_raw", "400\n" },
                { "in_concentration_co2_scale", "0.0001\n" } },
            "concentration", "Co2Concentration", TUnit::Percent, 0.04 },
        UnnamedCase { "acidity", { { "in_ph_raw", "7000\n" }, { "in_ph_scale", "0.001\n" } }, "ph",
            "PH", TUnit::None, 7 },
        UnnamedCase { "ultraviolet", { { "in_uvindex_input", "3\n" } }, "uvindex", "UVIndex",
            TUnit::None, 3 },
        UnnamedCase { "energy burnt", { { "in_energy_input", "1500\n" } }, "energy", "Energy",
            TUnit::Joule, 1500 },
        UnnamedCase { "infrared alone", { { "in_intensity_ir_raw", "41\n" } }, "light",
            "IrIntensity", TUnit::None, 41 }));

} // namespace
