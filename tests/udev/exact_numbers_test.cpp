// The numbers a source gives from a device's decimal integers and scales are the decimals the
// device meant, not the float noise of the arithmetic: 12400000 µV is 12.4 V, exactly the double
// that "12.4" reads as, so every writer prints 12.4.
#include "testbed.h"

#include <algorithm>
#include <charconv>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::o;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;

namespace {

struct TExactCase {
    const char* Name;
    // Points at the source unit to open, so that one test body can serve both the power supplies
    // and the IIO devices.
    const TUdevSourceUnit* Source;
    std::string Subsystem;
    TAttributes Attributes;
    // The ordinal of the property within its sensor's own enum, made with o(); it both picks the
    // sensor and says what to read from it.
    std::uint8_t Property;
    const char* Value; // the shortest text of the double the reading must be
};

void PrintTo(const TExactCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ExactNumber : public ::testing::TestWithParam<TExactCase> { };

// Reads one property of one mocked device and compares it bit for bit in effect, with no
// tolerance, against the double nearest to the expected decimal.
TEST_P(ExactNumber, IsTheDecimalTheDeviceMeant)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const TExactCase& c = GetParam();
    Testbed bed;
    bed.Add(c.Subsystem, c.Subsystem == "iio" ? "iio:device0" : "BAT0", c.Attributes);
    const TSensorArray sensors = OpenSource(*c.Source);
    // The sensor that reports the property: a supply's own sensor comes before its measures.
    const auto sensor = std::find_if(sensors.begin(), sensors.end(), [&c](const auto& s) {
        const auto properties = s->AvailableProperties();
        // The match is by ordinal alone, without regard to the sensor's category, and the first
        // sensor that has it is read. A case should therefore describe a device with a single
        // measure.
        return std::any_of(properties.begin(), properties.end(),
            [&c](const TSensorProperty& p) { return p.Ordinal == c.Property; });
    });
    ASSERT_NE(sensor, sensors.end());
    const TReading r = (*sensor)->Read(c.Property);
    ASSERT_EQ(r.Status, TReadStatus::Ok) << r.Reason;
    double expected = 0;
    // Parses the text to the nearest double, independent of the locale. The result code is not
    // looked at: a text that is no number would leave expected at 0.
    std::from_chars(c.Value, c.Value + std::char_traits<char>::length(c.Value), expected);
    // Plain equality on purpose, because EXPECT_NEAR would let through the very noise this test is
    // about.
    EXPECT_EQ(r.Value, expected) << "off by float noise";
}

using El = TCustomElectricalSensor::TProperty;
using En = TCustomEnvironmentalSensor::TProperty;
using Mo = TCustomMotionSensor::TProperty;
using Or = TCustomOrientationSensor::TProperty;

// Takes its argument by value, so the pairs of the case can be extended and handed back.
TAttributes battery(TAttributes attributes)
{
    attributes.emplace_back("type", "Battery\n");
    return attributes;
}

TAttributes iio(TAttributes attributes)
{
    attributes.emplace_back("name", "drv\n");
    return attributes;
}

// 536769 × 0.000001 is 0.536769 gauss, and at 100 µT to the gauss that is 53.6769. The offset is
// added before scaling: (102 + 0.5) × 0.25 is 25.625 thousandths of a degree, hence 0.025625. For
// the accelerometer, −48 × 0.0980665 is −4.707192 m/s², which divided by 9.80665 gives −0.48 g. No
// name generator is passed, so the cases are numbered and their names, spaces and µ included,
// appear only through PrintTo().
INSTANTIATE_TEST_SUITE_P(Sources, ExactNumber,
    ::testing::Values(
        // 12400000 × 1e-6 is 12.399999999999999.
        TExactCase { "a battery's voltage in µV", &PowerSupplySourceUnit, "power_supply",
            battery({ { "voltage_now", "12400000\n" } }), o(El::Voltage), "12.4" },
        TExactCase { "a battery's voltage as the laptop gives it", &PowerSupplySourceUnit,
            "power_supply", battery({ { "voltage_now", "12384000\n" } }), o(El::Voltage),
            "12.384" },
        TExactCase { "a UPS's current in µA", &PowerSupplySourceUnit, "power_supply",
            battery({ { "current_now", "2845000\n" } }), o(El::Current), "2.845" },
        TExactCase { "a battery's temperature in tenths", &PowerSupplySourceUnit, "power_supply",
            battery({ { "temp", "252\n" } }), o(En::Temperature), "25.2" },
        // An ADC's 31999 counts of 0.0625 mV.
        TExactCase { "an ADC count times its scale", &IioSourceUnit, "iio",
            iio({ { "in_voltage0_raw", "31999\n" }, { "in_voltage0_scale", "0.0625\n" } }),
            o(El::Voltage), "1.9999375" },
        TExactCase { "a processed value in milli-units", &IioSourceUnit, "iio",
            iio({ { "in_voltage0_input", "12008\n" } }), o(El::Voltage), "12.008" },
        TExactCase { "a magnetometer's gauss in µT", &IioSourceUnit, "iio",
            iio({ { "in_magn_y_raw", "536769\n" }, { "in_magn_scale", "0.000001\n" } }),
            o(Or::HeadingY), "53.6769" },
        TExactCase { "a heading's count of tenths", &IioSourceUnit, "iio",
            iio({ { "in_rot_from_north_magnetic_tilt_comp_raw", "2147\n" },
                { "in_rot_from_north_magnetic_tilt_comp_scale", "0.1\n" } }),
            o(Or::CompMagHeading), "214.7" },
        TExactCase { "a raw count plus its offset, times its scale", &IioSourceUnit, "iio",
            iio({ { "in_temp_raw", "102\n" }, { "in_temp_offset", "0.5\n" },
                { "in_temp_scale", "0.25\n" } }),
            o(En::Temperature), "0.025625" },
        TExactCase { "an accelerometer's m/s² in g", &IioSourceUnit, "iio",
            iio({ { "in_accel_x_raw", "-48\n" }, { "in_accel_scale", "0.0980665\n" } }),
            o(Mo::AccelerationX), "-0.48" }));

} // namespace
