// The pure parts of the Linux layer: IIO attribute names, HID report descriptors, natural order,
// UTF-8 repair, numbers, udev's encoded text and device paths that survive a reboot.
#include "platform/sensors/linux/hid_descriptor.h"
#include "platform/sensors/linux/iio_channel.h"
#include "platform/sensors/linux/sysfs.h"
#include "platform/sensors/linux/udev_source.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace System::Sensors::Linux;

namespace {

// The defaults let a refused name give just Name and Parsed, and the text fields default to ""
// rather than null so that they can be compared as strings.
struct AttributeCase {
    const char* Name;
    bool Parsed;
    bool Output = false;
    const char* Type = "";
    const char* Index = "";
    const char* Modifier = "";
    const char* Info = "";
    bool Defines = false;
};

class IioAttributeName : public ::testing::TestWithParam<AttributeCase> { };

TEST_P(IioAttributeName, SplitsIntoItsParts)
{
    const AttributeCase& c = GetParam();
    const auto a = ParseIioAttribute(c.Name);
    ASSERT_EQ(a.has_value(), c.Parsed);
    // ASSERT_EQ returns only on a mismatch, so a name that was rightly refused still gets here,
    // and the empty optional must not be dereferenced.
    if (!a)
        return;
    EXPECT_EQ(a->Output, c.Output);
    EXPECT_EQ(a->Type, c.Type);
    EXPECT_EQ(a->Index, c.Index);
    EXPECT_EQ(a->Modifier, c.Modifier);
    EXPECT_EQ(a->Info, c.Info);
    EXPECT_EQ(a->DefinesChannel(), c.Defines);
}

// Near misses sit side by side: angl and anglvel, ph and phase. A differential pair stays whole in
// Index ("0-voltage1"), and mean_raw is one Info, not a modifier followed by raw. The cases that
// define a channel end in raw, input or processed alone; scale, mean_raw and peak_raw describe one
// without defining it. Refused names include those with no Info part (in_voltage0) and a pair that
// lacks its second half (in_voltage0-_raw).
INSTANTIATE_TEST_SUITE_P(Names, IioAttributeName,
    ::testing::Values(
        AttributeCase { "in_accel_x_raw", true, false, "accel", "", "x", "raw", true },
        AttributeCase { "in_accel_scale", true, false, "accel", "", "", "scale" },
        AttributeCase { "in_anglvel_z_raw", true, false, "anglvel", "", "z", "raw", true },
        AttributeCase { "in_angl0_raw", true, false, "angl", "0", "", "raw", true },
        AttributeCase {
            "in_voltage0-voltage1_raw", true, false, "voltage", "0-voltage1", "", "raw", true },
        AttributeCase {
            "in_voltage12_supply_input", true, false, "voltage", "12", "supply", "input", true },
        AttributeCase {
            "in_accel_linear_y_raw", true, false, "accel", "", "linear_y", "raw", true },
        AttributeCase { "in_rot_from_north_magnetic_tilt_comp_raw", true, false, "rot", "",
            "from_north_magnetic_tilt_comp", "raw", true },
        AttributeCase { "in_velocity_sqrt(x^2+y^2+z^2)_input", true, false, "velocity", "",
            "sqrt(x^2+y^2+z^2)", "input", true },
        AttributeCase { "in_accel_x_mean_raw", true, false, "accel", "", "x", "mean_raw" },
        AttributeCase { "in_accel_x_peak_raw", true, false, "accel", "", "x", "peak_raw" },
        AttributeCase { "in_humidityrelative_processed", true, false, "humidityrelative", "", "",
            "processed", true },
        AttributeCase { "in_ph_raw", true, false, "ph", "", "", "raw", true },
        AttributeCase { "in_phase0_raw", true, false, "phase", "0", "", "raw", true },
        AttributeCase { "out_resistance0_raw", true, true, "resistance", "0", "", "raw", true },
        AttributeCase { "in_illuminance_calibscale", false },
        AttributeCase { "in_accel_x_calibbias", false }, AttributeCase { "in_foo_raw", false },
        AttributeCase { "in_voltage0", false }, AttributeCase { "in_voltage0-_raw", false },
        AttributeCase { "in_temp_", false }, AttributeCase { "name", false },
        AttributeCase { "in_", false },
        AttributeCase { "in_accel_raw", true, false, "accel", "", "", "raw", true }));

// Descriptor is a std::string because report bytes may be zero. Pages is compared as a vector, so
// the order of first appearance counts and a repeated page must be listed once.
struct PagesCase {
    const char* Name;
    std::string Descriptor;
    std::vector<std::uint16_t> Pages;
};

class HidDescriptor : public ::testing::TestWithParam<PagesCase> { };

TEST_P(HidDescriptor, GivesItsUsagePages)
{
    EXPECT_EQ(HidUsagePages(GetParam().Descriptor), GetParam().Pages);
}

using namespace std::string_literals;
// The s suffix keeps embedded zero bytes, which would end a plain C string early. Data is
// little-endian: 06 8c 00 gives page 0x008C, and the four-byte usage 0b 01 00 8e 00 is 0x008E0001,
// whose upper half is page 0x8E. In the long item fe 02 10 aa bb, 02 is the data length, so
// parsing resumes at 05 8c. An item cut short ends the parse but keeps the pages found before it.
INSTANTIATE_TEST_SUITE_P(Descriptors, HidDescriptor,
    ::testing::Values(PagesCase { "empty", ""s, {} },
        // a keyboard: Usage Page (Generic Desktop), Usage (Keyboard), Collection, Usage Page (Keys)
        PagesCase { "keyboard", "\x05\x01\x09\x06\xa1\x01\x05\x07\x19\xe0\xc0"s, { 0x01, 0x07 } },
        PagesCase {
            "barcode scanner, two-byte page", "\x06\x8c\x00\x09\x02\xa1\x01\xc0"s, { 0x8C } },
        PagesCase { "scale and its repeat", "\x05\x8d\x09\x20\x05\x8d\x05\x01"s, { 0x8D, 0x01 } },
        PagesCase { "extended usage names the page", "\x0b\x01\x00\x8e\x00"s, { 0x8E } },
        PagesCase { "long item skipped", "\xfe\x02\x10\xaa\xbb\x05\x8c"s, { 0x8C } },
        PagesCase { "truncated item ends the parse", "\x05\x8d\x06\x8c"s, { 0x8D } },
        PagesCase { "truncated long item", "\x05\x01\xfe\x09\x00\x01"s, { 0x01 } },
        PagesCase { "zero-length page item ignored", "\x04\x05\x8e"s, { 0x8E } }));

TEST(NaturalOrder, NumbersCompareByValue)
{
    // Equal numbers with different leading zeros do not settle the order at once: hidraw1 comes
    // before hidraw01x because of the trailing x. Only when nothing else differs do the plain
    // bytes decide, which puts "01" before "1".
    const std::vector<std::pair<std::string_view, std::string_view>> ordered {
        { "iio:device2", "iio:device10" },
        { "iio:device9", "iio:device10" },
        { "BAT0", "BAT1" },
        { "hidraw1", "hidraw01x" },
        { "input", "input0" },
        { "a1b2", "a1b10" },
        { "01", "1" },
        { "event", "f" },
    };
    for (const auto& [a, b] : ordered) {
        // Both directions are checked, since sorting needs a comparison that changes sign when its
        // arguments are swapped.
        EXPECT_LT(NaturalCompare(a, b), 0) << a << " < " << b;
        EXPECT_GT(NaturalCompare(b, a), 0) << b << " > " << a;
    }
    EXPECT_EQ(NaturalCompare("iio:device3", "iio:device3"), 0);
}

// The order walked from the first byte, number by number: what the comparison must give however
// it shortens the walk.
int walkedOrder(std::string_view a, std::string_view b)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Numbers are compared only where both names have a digit; a digit against any other
        // character falls through to the byte comparison below.
        if (digit(a[i]) && digit(b[j])) {
            // Leading zeros carry no value. A run made up only of zeros becomes empty here, so "0"
            // and "00" tie at this point.
            while (i < a.size() && a[i] == '0')
                ++i;
            while (j < b.size() && b[j] == '0')
                ++j;
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            // Without leading zeros the longer run is the larger number, so 2 against 10 is
            // settled by lengths 1 and 2, and no conversion can overflow.
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            // Runs of equal length order the same way as text and as numbers.
            if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // The casts make bytes above 0x7f sort after ASCII even where char is signed.
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // Both names ended together, so they can differ only in leading zeros. Comparing the whole
    // text breaks that tie and yields 0 for identical names alone.
    if (i == a.size() && j == b.size()) {
        const int c = a.compare(b);
        return (c > 0) - (c < 0);
    }
    // The name that ran out first is a prefix of the other, leading zeros aside, and sorts before
    // it: input before input0.
    return i == a.size() ? -1 : 1;
}

// Every pair of short names over digits (zeros among them) and letters, so that shared prefixes
// end before, inside and after numbers of every length.
TEST(NaturalOrder, SameAsWalkingFromTheStart)
{
    std::vector<std::string> names { "" };
    // Each pass extends one earlier name by each of five characters, so names grow in order of
    // length. The limit is 1 + 5 + 25 + 125 + 625 = 781, which is every name of up to four
    // characters.
    for (std::size_t from = 0; names.size() < 781; ++from) {
        for (const char c : { '0', '1', '9', 'a', ':' })
            names.push_back(names[from] + c);
    }
    // Only the sign of the comparison has a meaning, so it is reduced to -1, 0 or 1 before being
    // matched with walkedOrder.
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    int mismatches = 0;
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            // The counter rises only on a mismatch. All 781 * 781 pairs are compared, but just the
            // first ten failures are printed.
            if (sign(NaturalCompare(a, b)) != walkedOrder(a, b) && ++mismatches <= 10)
                ADD_FAILURE() << '"' << a << "\" vs \"" << b << "\": " << NaturalCompare(a, b)
                              << ", walked " << walkedOrder(a, b);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Link targets as the kernel stores them, and odd ones, joined as std::filesystem folds them.
TEST(LinkTarget, JoinsAsLexicallyNormal)
{
    // Each leading ".." drops one directory: two of them take /sys/class/hwmon to /sys. Extra ones
    // stop at the root, so /sys with four gives /up. An absolute target replaces the directory,
    // and an empty target or "." leaves a trailing slash, as in /sys/a/.
    const std::vector<std::pair<std::string_view, std::string_view>> cases {
        { "/sys/bus/iio/devices", "../../../devices/platform/x/iio:device0" },
        { "/sys/class/hwmon", "../../devices/platform/bench.17/hwmon/hwmon17" },
        { "/sys/class/hwmon", "/sys/devices/abs" },
        { "/sys/class/hwmon", "./a/./b//c" },
        { "/sys", "../../../../up" },
        { "/", ".." },
        { "/sys/a", "b/../../c/.." },
        { "/sys/a/", "b" },
        { "/sys//a", "../b" },
        { "/sys/a", "" },
        { "/sys/a", "b/" },
        { "/sys/a", "b/.." },
        { "/sys/a", "." },
        { "relative/dir", "../x" },
        { "", "x" },
    };
    for (const auto& [dir, target] : cases) {
        // lexically_normal works on the text alone, so none of these paths has to exist.
        const std::string expected = (std::filesystem::path(dir) / target).lexically_normal();
        EXPECT_EQ(JoinLinkTarget(dir, target), expected) << dir << " + " << target;
    }
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    // Each offending byte is replaced by its own U+FFFD (ef bf bd), so the three-byte surrogate
    // becomes three of them and the four-byte value past the end of Unicode four.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "plain", "plain" }, { "caf\xc3\xa9", "caf\xc3\xa9" }, { "bad\xff", "bad\xef\xbf\xbd" },
        { "\xc3", "\xef\xbf\xbd" }, // truncated
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" }, // overlong
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // surrogate
        { "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // > U+10FFFF
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MakeValidUtf8(in), out);
}

TEST(Numbers, OnlyWholeNumbersParse)
{
    // Surrounding white space, as in the newline that ends a sysfs value, and a leading plus sign
    // are accepted.
    const std::vector<std::pair<std::string_view, double>> good {
        { "42", 42 },
        { " -7\n", -7 },
        { "0.000598550", 0.00059855 },
        { "+3", 3 },
        { "1e3", 1000 },
    };
    for (const auto& [text, expected] : good) {
        double v = 0;
        EXPECT_TRUE(ParseNumber(text, v)) << text;
        EXPECT_DOUBLE_EQ(v, expected);
    }
    // A refused text must leave the output as it was, which is why v starts at 5 and is checked
    // afterwards. Trailing characters, inner spaces and hexadecimal are all refused.
    for (std::string_view bad : { "", "  ", "12abc", "abc", "1 2", "--1", "0x10" }) {
        double v = 5;
        EXPECT_FALSE(ParseNumber(bad, v)) << bad;
        EXPECT_EQ(v, 5);
    }
}

// Input and expected output, shared by the decoding cases and the device path cases below.
struct TextCase {
    std::string In;
    std::string Out;
};

class UdevEncoded : public ::testing::TestWithParam<TextCase> { };

TEST_P(UdevEncoded, IsDecodedByteForByte)
{
    EXPECT_EQ(System::Sensors::DecodeUdevText(GetParam().In), GetParam().Out);
}

// Hex digits count in either case, while an escape that is cut short or not hexadecimal stays as
// written. In the case with two backslashes before x20, the first stands for itself and the second
// starts the escape, giving a backslash and a space.
INSTANTIATE_TEST_SUITE_P(Cases, UdevEncoded,
    ::testing::Values(TextCase { "Microchip\\x20Technology\\x20Inc.", "Microchip Technology Inc." },
        TextCase { "USB-I2C\\x2fUART", "USB-I2C/UART" },
        TextCase { "\\xc3\\xa9t\\xC3\\xA9", "\xc3\xa9t\xc3\xa9" },
        TextCase { "plain_underscores", "plain_underscores" }, TextCase { "cut\\x2", "cut\\x2" },
        TextCase { "not\\xzz hex", "not\\xzz hex" }, TextCase { "\\\\x20", "\\ " },
        TextCase { "", "" }));

class StablePath : public ::testing::TestWithParam<TextCase> { };

TEST_P(StablePath, DropsTheNumbersOfProbeOrder)
{
    EXPECT_EQ(StableDevicePath(GetParam().In), GetParam().Out);
}

// In the first case /sys/devices/ goes, i2c-13 becomes i2c, 13-0040 keeps only its address 0040,
// and the closing hwmon/hwmon7 is dropped. The HID device 0003:0922:8003.0006 loses .0006, yet
// bench-accel.3 keeps its suffix because it is a platform instance. The last case checks that a
// name merely starting with i2c- is left whole.
INSTANTIATE_TEST_SUITE_P(Cases, StablePath,
    ::testing::Values(
        TextCase {
            "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/i2c-13/13-0040/hwmon/hwmon7",
            "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/i2c/0040" },
        TextCase { "/sys/devices/platform/bench-accel.3/iio:device12", "platform/bench-accel.3" },
        TextCase { "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:0922:8003.0006/"
                   "hidraw/hidraw1",
            "pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:0922:8003" },
        TextCase { "/sys/devices/platform/i8042/serio0/input/input3", "platform/i8042/serio0" },
        // What is no number of probe order stays: a platform device's instance, a bus address.
        TextCase { "/sys/devices/platform/coretemp.0/hwmon/hwmon2", "platform/coretemp.0" },
        TextCase { "/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0018",
            "pci0000:00/0000:00:1f.4/i2c/0018" },
        TextCase { "/sys/devices/virtual/thermal/thermal_zone0", "virtual/thermal/thermal_zone0" },
        TextCase {
            "/sys/devices/platform/i2c-gpio.1/i2c-gpio-x", "platform/i2c-gpio.1/i2c-gpio-x" }));

} // namespace
