// The values of the Windows sensor platform's data fields as readings: a PROPVARIANT turned
// into the row's number, in its unit, or into its text.
#include "data_fields.h"

#include "platform/os/text_win32.h"
#include "sensors_def.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace System::Sensors::Windows {

namespace {
    // `digits` is a minimum width, padded with zeros. For widths up to 8, the prefix, the digits
    // and the terminator take at most 11 of the 16 bytes.
    std::string hexText(unsigned value, int digits)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%0*X", digits, value);
        return text;
    }

    // Types without a name here come out as their raw code: VT_VECTOR | VT_LPWSTR reads "variant
    // type 0x101F".
    std::string typeText(VARTYPE vt)
    {
        const auto name = [](std::string_view vtName) { return "type " + std::string(vtName); };
        switch (vt) {
        case VT_R8:
            return name("VT_R8");
        case VT_R4:
            return name("VT_R4");
        case VT_I4:
            return name("VT_I4");
        case VT_UI4:
            return name("VT_UI4");
        case VT_I8:
            return name("VT_I8");
        case VT_UI8:
            return name("VT_UI8");
        case VT_BOOL:
            return name("VT_BOOL");
        case VT_LPWSTR:
            return name("VT_LPWSTR");
        case VT_BSTR:
            return name("VT_BSTR");
        default:
            return "variant type " + hexText(vt, 4);
        }
    }

    // Puts both sides of the mismatch in the reason: a VT_BSTR where a number belongs gives "a
    // value of type VT_BSTR, not a number".
    TReading wrongType(VARTYPE vt, std::string_view wanted)
    {
        return TReading::Failed(TReadStatus::Unavailable,
            std::string("a value of ").append(typeText(vt)).append(", not ").append(wanted));
    }

    // The value of an integer variant; nothing for any other type.
    std::optional<std::int64_t> signedValue(const PROPVARIANT& v)
    {
        // Each type is read from its own union member, which keeps sign and width right. VT_UI8 is
        // left to the callers, since its values above 2^63 - 1 do not fit the result.
        switch (v.vt) {
        case VT_I1:
            return v.cVal;
        case VT_UI1:
            return v.bVal;
        case VT_I2:
            return v.iVal;
        case VT_UI2:
            return v.uiVal;
        case VT_I4:
            return v.lVal;
        case VT_UI4:
            return v.ulVal;
        case VT_INT:
            return v.intVal;
        case VT_UINT:
            return v.uintVal;
        case VT_I8:
            return v.hVal.QuadPart;
        default:
            return std::nullopt;
        }
    }

    std::optional<std::string> wideText(const PROPVARIANT& v)
    {
        if (v.vt == VT_LPWSTR && v.pwszVal != nullptr)
            return sensorscope::os::Utf16ToUtf8(v.pwszVal);
        // A BSTR carries its length, so null characters inside it survive; the text above ends at
        // its first one.
        if (v.vt == VT_BSTR && v.bstrVal != nullptr)
            return sensorscope::os::Utf16ToUtf8(
                std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal)));
        return std::nullopt;
    }

    TReading turned(const TDataFieldRow& row, double value)
    {
        // The inner fmod brings the angle within one turn, the outer one makes 360 into 0: 90 and
        // 450 both give 270, -90 gives 90, and 0 stays 0.
        if (row.Turn == TFieldTurn::Clockwise)
            value = std::fmod(360.0 - std::fmod(value, 360.0), 360.0);
        return TReading::Number(value);
    }

    // The VT_R4 value at the row's element of a vector that holds them as bytes, as
    // SENSOR_DATA_TYPE_LIGHT_CHROMACITY does.
    TReading packedReal(const TDataFieldRow& row, const PROPVARIANT& v)
    {
        // A null array counts as 0 bytes whatever cElems says, and so fails the check below.
        const std::size_t bytes = v.caub.pElems != nullptr ? v.caub.cElems : 0;
        const std::size_t at = std::size_t { row.Element } * sizeof(float);
        // Element counts from 0, the message from 1. In 8 bytes, element 1 starts at byte 4 and
        // fits; element 2 would end at byte 12 and is reported as value 3.
        if (bytes % sizeof(float) != 0 || at + sizeof(float) > bytes)
            return TReading::Failed(TReadStatus::Invalid,
                "a vector of " + std::to_string(bytes) + " bytes, which holds no VT_R4 value "
                    + std::to_string(row.Element + 1));
        float value = 0.0F;
        // Copied because a byte array need not be aligned for a float.
        std::memcpy(&value, v.caub.pElems + at, sizeof value);
        return turned(row, static_cast<double>(value) * row.Factor);
    }

    TReading numberOf(const TDataFieldRow& row, const PROPVARIANT& v)
    {
        double value = 0.0;
        // VT_UI8 has a branch of its own because signedValue does not cover it. VARIANT_TRUE is
        // stored as -1 but must read as 1. Integers beyond 2^53 may be rounded in the double.
        if (const auto integer = signedValue(v))
            value = static_cast<double>(*integer);
        else if (v.vt == VT_UI8)
            value = static_cast<double>(v.uhVal.QuadPart);
        else if (v.vt == VT_R8)
            value = v.dblVal;
        else if (v.vt == VT_R4)
            value = static_cast<double>(v.fltVal);
        else if (v.vt == VT_BOOL)
            value = v.boolVal != VARIANT_FALSE ? 1.0 : 0.0;
        else if (v.vt == (VT_VECTOR | VT_UI1))
            return packedReal(row, v);
        else
            return wrongType(v.vt, "a number");
        // packedReal has returned by now, having applied factor and turn itself, so neither is
        // applied twice.
        return turned(row, value * row.Factor);
    }

    TReading textOf(const TDataFieldRow& row, const PROPVARIANT& v)
    {
        // Tried before the row's kind, so a tag that arrives as a string is passed on unchanged.
        if (auto text = wideText(v))
            return TReading::OfText(std::move(*text));
        // The longest result is a 64-bit decimal of 20 characters, sign included, plus the
        // terminator.
        char digits[32];
        if (row.Value == TFieldValue::Tag) {
            // A negative integer is refused, as the cast to unsigned would turn -1 into sixteen
            // Fs.
            std::uint64_t tag = 0;
            if (v.vt == VT_UI8)
                tag = v.uhVal.QuadPart;
            else if (const auto integer = signedValue(v); integer && *integer >= 0)
                tag = static_cast<std::uint64_t>(*integer);
            else
                return wrongType(v.vt, "a tag id");
            // Ten digits are the minimum: 4660 becomes 0000001234, while a tag wider than 40 bits
            // keeps its further digits, up to 16.
            std::snprintf(digits, sizeof digits, "%010" PRIX64, tag);
            return TReading::OfText(digits);
        }
        if (v.vt == VT_UI8) {
            std::snprintf(digits, sizeof digits, "%" PRIu64, v.uhVal.QuadPart);
            return TReading::OfText(digits);
        }
        if (const auto integer = signedValue(v)) {
            std::snprintf(digits, sizeof digits, "%" PRId64, *integer);
            return TReading::OfText(digits);
        }
        return wrongType(v.vt, "a text");
    }
} // namespace

TReading ConvertValue(const TDataFieldRow& row, const PROPVARIANT& value)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return AsFieldReading(row,
            TReading::Failed(TReadStatus::NoData, "the sensor's report holds no value for it"));
    // Needs no marking, since AsFieldReading leaves the readings of number rows as they are.
    if (row.Value == TFieldValue::Number)
        return numberOf(row, value);
    return AsFieldReading(row, textOf(row, value));
}

// Sets the mark and leaves status and value alone, so a reading may pass through twice, as those
// from TDataReportReader do.
TReading AsFieldReading(const TDataFieldRow& row, TReading reading)
{
    // A text field says so even when it fails, so that machines see which kind of value is
    // missing.
    if (row.Value != TFieldValue::Number)
        reading.IsText = true;
    return reading;
}

} // namespace System::Sensors::Windows
