// How the Windows Sensor API's data fields (SENSOR_DATA_TYPE_* keys) map onto the framework's
// properties and extra readings, and how their values become readings in the units the Linux
// sources use: g, °/s, µT, °C, Pa, m/s, lx, K, V, A, W.
#pragma once

#include "../sensors.h"

#include "sensor_api.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace System::Sensors::Windows {

enum class TFieldValue : std::uint8_t {
    Number, // a number (any integer, real or boolean variant) times the row's factor
    Text, // a text; integers are written in decimal
    Tag, // a tag id: a text as given, an integer as ten hexadecimal digits
};

inline constexpr std::uint8_t NoProperty = 0xFF;

// What a field's number becomes beyond its factor.
enum class TFieldTurn : std::uint8_t {
    None,
    // Degrees anticlockwise from north (Windows' wind direction) as a heading, clockwise.
    Clockwise,
};

// One data field the framework knows. A sensor of kind Category reports it as the property
// Property; a sensor of another kind, or a field no kind has a property for, as the extra reading
// Name. Names are unique and never a property name of another kind, so that no sensor has a
// property and an extra reading of one name.
struct TDataFieldRow {
    const PROPERTYKEY* Key;
    TSensorCategory Category;
    std::uint8_t Property; // NoProperty where only an extra reading fits
    std::string_view Name;
    TUnit Unit; // None for texts and counts
    TFieldValue Value;
    double Factor; // from the Sensor API's unit to Unit
    // Bit n set: a sensor of Category and type ordinal n reports this field as a rule. Used only
    // where a sensor does not say which fields it supports.
    std::uint16_t UsualFor;
    // For a vector of VT_R4 values packed in bytes (VT_VECTOR | VT_UI1): which value.
    std::uint8_t Element = 0;
    TFieldTurn Turn = TFieldTurn::None;
};

// Every row, in the order extra readings are listed.
std::span<const TDataFieldRow> DataFieldRows() noexcept;

// The row of `key`, or null for a field the framework does not read (the timestamp, custom and
// vendor fields, lists such as the satellites' ids).
const TDataFieldRow* FindDataField(const PROPERTYKEY& key) noexcept;

// The fields a sensor reads, split into its kind's properties (by ordinal) and extra readings
// (in table order). A key listed twice counts once, and so does a reading that both the
// Windows 7 and the Windows 10 key of one quantity give: the first row in table order.
struct TFieldPlan {
    struct TProperty {
        std::uint8_t Ordinal;
        const TDataFieldRow* Row;
    };
    std::vector<TProperty> Properties;
    std::vector<const TDataFieldRow*> Extras;
};
TFieldPlan PlanFields(TSensorCategory category, std::span<const PROPERTYKEY> supported);

// The fields a sensor of `category` and `sensorType` usually supports: what PlanFields is given
// when the sensor's own list cannot be had.
std::vector<PROPERTYKEY> UsualFields(TSensorCategory category, std::uint8_t sensorType);

// The reading `value` gives for the field of `row`. VT_EMPTY and VT_NULL are NoData; a variant
// type that does not fit the field is Unavailable, with the type in the reason; a vector of
// VT_R4 values in bytes gives the row's element, Invalid where its bytes hold no such value. A
// reading of a text field is a text reading (IsText) even where it failed.
TReading ConvertValue(const TDataFieldRow& row, const PROPVARIANT& value);

// `reading`, marked as a text reading where `row` is a text field.
TReading AsFieldReading(const TDataFieldRow& row, TReading reading);

} // namespace System::Sensors::Windows
