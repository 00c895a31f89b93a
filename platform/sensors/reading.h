// What reading a sensor gives: its status (read, gone, denied, ...), its value or text with the
// limits, alarms and words beside it. Part of the sensor framework (sensors.h).
#pragma once

#include "units.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors {

enum class TReadStatus : std::uint8_t {
    Ok,
    Unavailable, // the sensor does not report this property, or nothing can read it here
    PermissionDenied,
    DeviceGone,
    NoData,
    Invalid, // the device gave something that is no reading: not a number, not finite, out of range
    TimedOut, // the device or service did not answer in time
    Fault, // the device flags the sensor itself as failed: what it reads is no measurement
};
inline constexpr int ReadStatusCount = 8;
std::string_view ReadStatusText(TReadStatus status) noexcept;
// The reason a Fault reading gives where its device says no more.
inline constexpr std::string_view FaultReason = "the chip reports a sensor fault";

// What bounds a reading, as its device names it, in the reading's own unit.
//
// hwmon: "min", "max", "lcrit", "crit", "emergency", each hysteresis as "<limit>_hyst"
// ("max_hyst"), "cap" (power), "lowest", "highest", "average", and a fan's "target" beside
// its "min" and "max". A thermal zone's trip points by their kernel type ("critical", "hot",
// "passive", "active"; "active1" for a second trip of one type). A powercap constraint by its
// name ("long_term"). The value is what the device says, whatever it is (a -273.15 °C
// hysteresis): nothing is invented or hidden.
struct TLimit {
    std::string Name;
    double Value = 0.0;
    bool operator==(const TLimit&) const = default;
};

// A limit the device has but that could not be read, and why ("crit": "permission denied").
struct TLimitError {
    std::string Name;
    std::string Reason;
    bool operator==(const TLimitError&) const = default;
};

// The name of an alarm that names no limit (hwmon's plain tempN_alarm).
inline constexpr std::string_view PlainAlarm = "alarm";

// What a reading is to whoever writes it out.
enum class TReadingRole : std::uint8_t {
    Value, // a measurement
    Limit, // a bound the device is set to (a battery's charge thresholds)
    State, // an enumerated state: a number that stands for a word
};

// What a source says a reading means beyond its name and unit: the words of an enumerated
// state, and the quantity a measurement is of where its unit alone does not tell (a battery's
// charge and a humidity are both percent), so that no writer works it out from a name.
enum class TReadingMeaning : std::uint8_t {
    Measured, // a measurement in its unit, nothing more to say
    // States, each number a word:
    OpenClosed, // a lid: 0 open, 1 closed
    Detection, // a chassis intrusion: 0 not detected, 1 detected
    Plugging, // a jack: 0 not plugged, 1 plugged
    Docking, // 0 undocked, 1 docked
    Online, // a supply feeds the machine: 0 no, 1 yes (a USB port's 2: programmable)
    Present, // a battery is in its bay: 0 no, 1 yes
    FanControl, // pwmN_enable: 0 off, 1 manual, 2 automatic; a chip's own mode N as "mode N"
    // Words a power supply gives (texts):
    SupplyStatus,
    SupplyHealth,
    SupplyTechnology,
    SupplyCapacityLevel,
    SupplyUsbType,
    SupplyScope, // whether it powers the machine (System) or a device (Device)
    // Quantities:
    Humidity,
    FanDuty,
    Capacity, // a battery's charge as a percentage of full
    ChargeStartLimit, // the charge below which a battery starts charging (a limit)
    ChargeEndLimit, // the charge at which it stops (a limit)
    StoredEnergy, // what a battery holds now
    StoredEnergyFull,
    StoredEnergyFullDesign,
    StoredCharge,
    StoredChargeFull,
    StoredChargeFullDesign,
    TimeToEmpty,
    TimeToFull,
    CycleCount,
    Latitude,
    Longitude,
    Altitude,
    ErrorRadius,
    // Worked out for people from the device's other readings (a battery's rate from its power,
    // its health from its full and design capacities): machines have those readings already.
    Derived,
};

struct TMeaningInfo {
    TReadingRole Role = TReadingRole::Value;
    // The word of each number from 0, for a state.
    std::span<const std::string_view> Words;
    // A number past Words reads as this and the number ("mode " gives "mode 5"); empty: no word.
    std::string_view Beyond;
};
const TMeaningInfo& MeaningInfo(TReadingMeaning meaning) noexcept;
// The word of `value` read as `meaning`: its entry of Words, Beyond and the number, or empty
// where the meaning has no word for it (a measurement, a number that is no whole one).
std::string MeaningWord(TReadingMeaning meaning, double value);

// One reading: a number in the unit of its property (TUnit), or a text.
//
// A number may carry what bounds it (Limits), the alarms its device raises (Alarms) and the
// limits it could not read (LimitErrors), read in the same pass as the value. A reading whose
// device flags a fault has Status Fault and no value; its limits are still given.
struct TReading {
    TReadStatus Status = TReadStatus::Unavailable;
    double Value = 0.0; // valid when Status is Ok and IsText is false
    std::string Text; // valid when Status is Ok and IsText is true
    bool IsText = false;
    // The word of a number that stands for a state ("closed", "automatic"), beside the number;
    // the framework fills it in from the reading's TReadingMeaning. Empty for anything else.
    std::string Word;
    // Where the value came from when the sensor has more than one way to read it ("event
    // node", "UPower", which mount matrix turned it into the device's frame), or how it was
    // had; empty for the sensor's own device. Owned text, so a source may say what holds only
    // for this reading. Machine output writes it under the key "source", where it is not empty.
    std::string Source;
    // What text for people shows of the reading when not asked for detail: how a value was
    // found is detail, where it was read is not.
    enum class TNote : std::uint8_t {
        None, // Source says where the value was read ("UPower", "event node")
        Source, // Source says how the value was found (worked out, turned by a mount matrix)
        Reading, // the value stands in for one the device does not give (an assumed scope)
    };
    TNote Note = TNote::None;
    // Where not empty, the reading is a word on the sensor's value rather than a value of its
    // own (a temperature's sensor type): text for people writes it on the value's line, after
    // its limits, as `<word> = <value>` ("sensor = thermistor"), the way `sensors` prints it.
    std::string_view InlineWord;
    // Why the reading is not Ok, in words, where the source knows more than Status says.
    std::string Reason;
    // The smallest step the device resolves, in the value's unit; 0 where it is not known.
    double Resolution = 0.0;
    // What bounds the value, in the device's order; empty where the device gives nothing.
    std::vector<TLimit> Limits;
    // The alarms the device raises now: each by the name of the limit it concerns ("crit",
    // "min"), or PlainAlarm where it names none. Empty: no alarm, or none the device reports.
    std::vector<std::string> Alarms;
    // The alarm flags the device reports that are not raised now, named as Alarms are, so that
    // a machine can tell a quiet alarm from one the device does not have.
    std::vector<std::string> QuietAlarms;
    // Limits and alarm flags the device has but that could not be read, by name ("crit",
    // "crit_alarm"), each with its reason. The value and the other limits stand.
    std::vector<TLimitError> LimitErrors;

    TReading() = default;
    // A status and, where it is Ok, a number.
    TReading(TReadStatus status, double value = 0.0) // NOLINT(google-explicit-constructor)
        : Status(status)
        , Value(value)
    { }

    [[nodiscard]] bool Ok() const noexcept { return Status == TReadStatus::Ok; }
    static TReading Number(double value, double resolution = 0.0)
    {
        TReading r(TReadStatus::Ok, value);
        r.Resolution = resolution;
        return r;
    }
    static TReading OfText(std::string text)
    {
        TReading r(TReadStatus::Ok);
        r.Text = std::move(text);
        r.IsText = true;
        return r;
    }
    // The limit named `name`, or null.
    [[nodiscard]] const TLimit* FindLimit(std::string_view name) const noexcept
    {
        for (const TLimit& limit : Limits) {
            if (limit.Name == name)
                return &limit;
        }
        return nullptr;
    }
    static TReading Failed(TReadStatus status, std::string reason = {})
    {
        TReading r(status);
        r.Reason = std::move(reason);
        return r;
    }
};

} // namespace System::Sensors
