// The sensor framework: its vocabulary (categories, sensor types, properties), the sensor
// classes of the nine kinds, and the process-wide sensor manager.
//
// Plain C++20 with no GUI toolkit, so that the window, the command-line tool and every
// platform backend share it. Text is UTF-8.
#pragma once

#include "categories.h"
#include "device.h"
#include "reading.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors {

// The name of the unit that declares this vocabulary. Asking an enumeration for the name of
// the ordinal one past its last value gives this name; further out gives an empty text.
inline constexpr std::string_view UnitName = "System.Sensors";

// Run-time type information of an enumeration: its name and its values' names by ordinal.
struct TEnumInfo {
    std::string_view Name;
    std::span<const std::string_view> Values;
};

// The name of the value with `ordinal`; UnitName for ordinal == count; "" otherwise.
std::string_view GetEnumName(const TEnumInfo& info, int ordinal) noexcept;

// Specialised for every enumeration of the framework.
template <class E> const TEnumInfo& TypeInfo() noexcept;

template <class E> std::string_view GetEnumName(E value) noexcept
{
    return GetEnumName(TypeInfo<E>(), static_cast<int>(value));
}

// A class reference: what the framework knows of a sensor class without an instance.
struct TSensorClass {
    std::string_view ClassName;
    const TSensorClass* Parent = nullptr;
    TSensorCategory Category = TSensorCategory::Location; // meaningful where SensorTypes is set
    const TEnumInfo* SensorTypes = nullptr; // null for classes that belong to no kind
    const TEnumInfo* Properties = nullptr;

    // Whether this class is `other` or one of its descendants.
    [[nodiscard]] bool InheritsFrom(const TSensorClass& other) const noexcept;
};

// Who a sensor is. Empty strings where the platform does not say.
//
// Device and Channel name the sensor by what its platform calls it: the device (libsensors'
// chip name "nct6798-isa-0290", a sysfs device's name "iio:device0" or "BAT0", gpsd's device
// path, a Windows sensor's id) and the channel within it (the hwmon feature "temp1", the part
// of a sysfs UniqueId after '#': "in_accel", "supply"). The device's record
// (TCustomSensor::Device()) has the key that survives a reboot; Channel, which stays when the
// sensor is relabelled, is the sensor's part of it. Label is how people read the sensor within
// its device ("Core 0", "CPU" from a sensors.conf label statement, "accel", "voltage"): the
// channel where nothing names it otherwise, so never empty where the platform gives a channel.
struct TSensorIdentity {
    std::string Name;
    std::string Manufacturer;
    std::string Model;
    std::string SerialNo;
    std::string UniqueId; // stable across runs on one machine
    // Given defaults, so that an identity written out field by field may leave them out.
    std::string Device {};
    std::string Channel {};
    std::string Label {};
};

// What a platform backend looks up only when a sensor's identity is asked for: its
// manufacturer, model and serial number, which take walking the device's ancestors. One object
// may serve all the sensors of a device.
class TIdentityDetails {
public:
    virtual ~TIdentityDetails() = default;
    // Fills in the Manufacturer, Model and SerialNo that `identity` leaves empty, and nothing
    // else. Called at most once per sensor, from whichever thread asks first.
    virtual void Complete(TSensorIdentity& identity) const noexcept = 0;
};

// One property a sensor reports: its ordinal in the kind's TProperty and the unit of its value
// (units.h); TUnit::None for a text or a number without a unit.
struct TSensorProperty {
    std::uint8_t Ordinal = 0;
    TUnit Unit = TUnit::None;
    // Where left Measured, what the kind's property itself means (a Humidity, a Latitude).
    TReadingMeaning Meaning = TReadingMeaning::Measured;
};

// A reading a device gives beyond its kind's property list (a fan's speed, a battery's charge):
// a stable CamelCase name and the unit of its value, TUnit::None for a text reading.
struct TExtraReading {
    std::string Name;
    TUnit Unit = TUnit::None;
    // A total that only grows, but for wrapping or restarting at 0 (a zone's energy counter),
    // rather than a level.
    bool Counter = false;
    TReadingMeaning Meaning = TReadingMeaning::Measured;
};

// The platform's way of reading a sensor's values. Reads happen on demand only, never while
// the manager enumerates; they may block briefly on slow hardware.
class TSensorReader {
public:
    virtual ~TSensorReader() = default;
    virtual TReading Read(std::uint8_t property) const = 0;
    // Reads the extra reading at `index` of the sensor's ExtraReadings().
    virtual TReading ReadExtra(std::size_t index) const
    {
        (void)index;
        return {};
    }
    // Takes the first sample of the readings that are rates between two samples (a power from
    // an energy counter), so that the next read has an interval to give; false where the
    // sensor has no such reading.
    virtual bool PrimeRates() const { return false; }
};

// What a platform backend knows of one sensor when it creates it.
struct TSensorInit {
    TSensorIdentity Identity;
    // Looked up the first time the sensor's Identity() is asked for; none when Identity is all.
    std::shared_ptr<const TIdentityDetails> IdentityDetails;
    std::uint8_t SensorType = UnknownSensorType;
    std::vector<TSensorProperty> Properties;
    std::vector<TExtraReading> Extras;
    std::shared_ptr<const TSensorReader> Reader;
    // The device the sensor belongs to, shared by its sensors; none makes the sensor a device of
    // its own, headed by its name and keyed by its UniqueId.
    std::shared_ptr<const TDeviceRecord> Device;
};

class TCustomSensor {
public:
    virtual ~TCustomSensor();
    TCustomSensor(const TCustomSensor&) = delete;
    TCustomSensor& operator=(const TCustomSensor&) = delete;

    static const TSensorClass& StaticClass() noexcept;
    [[nodiscard]] virtual const TSensorClass& ClassType() const noexcept;
    [[nodiscard]] std::string_view ClassName() const noexcept { return ClassType().ClassName; }
    [[nodiscard]] bool InheritsFrom(const TSensorClass& cls) const noexcept
    {
        return ClassType().InheritsFrom(cls);
    }

    [[nodiscard]] TSensorCategory Category() const noexcept { return category_; }
    // The ordinal of the sensor's type in its kind's sensor-type list, or UnknownSensorType.
    [[nodiscard]] std::uint8_t SensorTypeOrdinal() const noexcept { return sensorType_; }
    // Who the sensor is. The first call may look up manufacturer, model and serial number on the
    // device (once per sensor; safe from any thread); Name() and UniqueId() never do.
    [[nodiscard]] const TSensorIdentity& Identity() const noexcept;
    [[nodiscard]] const std::string& Name() const noexcept { return identity_.Name; }
    [[nodiscard]] const std::string& UniqueId() const noexcept { return identity_.UniqueId; }
    // The sensor's label within its device and its channel, which Identity() has too; neither
    // looks anything up.
    [[nodiscard]] const std::string& Label() const noexcept { return identity_.Label; }
    [[nodiscard]] const std::string& Channel() const noexcept { return identity_.Channel; }
    // The device the sensor belongs to; the sensors of one device share one record.
    [[nodiscard]] const TDeviceRecord& Device() const noexcept { return *device_; }
    [[nodiscard]] const std::shared_ptr<const TDeviceRecord>& DeviceRecord() const noexcept
    {
        return device_;
    }
    [[nodiscard]] std::span<const TSensorProperty> AvailableProperties() const noexcept
    {
        return properties_;
    }
    [[nodiscard]] std::span<const TExtraReading> ExtraReadings() const noexcept { return extras_; }
    // Reads one property now. A property the sensor does not report is Unavailable. A number
    // that is not finite is Invalid, whatever the source; -0 reads as 0.
    [[nodiscard]] TReading Read(std::uint8_t property) const;
    // Reads the extra reading at `index` of ExtraReadings() now, checked as Read is.
    [[nodiscard]] TReading ReadExtra(std::size_t index) const;
    // Starts the interval of the readings that are rates (see TSensorReader::PrimeRates);
    // false where the sensor has none.
    bool PrimeRates() const;

protected:
    TCustomSensor(TSensorCategory category, TSensorInit init);

private:
    friend void SetIdentityDetails(
        TCustomSensor&, std::shared_ptr<const TIdentityDetails>) noexcept;

    TSensorCategory category_;
    std::uint8_t sensorType_;
    // Name and UniqueId are fixed at construction; Complete() writes only the other fields.
    mutable TSensorIdentity identity_;
    std::shared_ptr<const TIdentityDetails> identityDetails_;
    mutable std::once_flag identityCompleted_;
    std::vector<TSensorProperty> properties_;
    std::vector<TExtraReading> extras_;
    std::shared_ptr<const TSensorReader> reader_;
    std::shared_ptr<const TDeviceRecord> device_; // never null
};

// The shared base of the nine kind classes: a category fixed by the kind and a typed SensorType.
template <class TypeEnum, TSensorCategory KindCategory> class TKindSensor : public TCustomSensor {
public:
    using TSensorTypeEnum = TypeEnum;
    [[nodiscard]] TypeEnum SensorType() const noexcept
    {
        return static_cast<TypeEnum>(SensorTypeOrdinal());
    }

protected:
    explicit TKindSensor(TSensorInit init)
        : TCustomSensor(KindCategory, std::move(init))
    { }
};

#define SENSORSCOPE_SENSOR_CLASS_BODY(Class)                                                       \
    explicit Class(TSensorInit init)                                                               \
        : TKindSensor(std::move(init))                                                             \
    { }                                                                                            \
    static const TSensorClass& StaticClass() noexcept;                                             \
    [[nodiscard]] const TSensorClass& ClassType() const noexcept override                          \
    {                                                                                              \
        return StaticClass();                                                                      \
    }

class TCustomLocationSensor : public TKindSensor<TLocationSensorType, TSensorCategory::Location> {
public:
    enum class TProperty : std::uint8_t {
        Latitude,
        Longitude,
        ErrorRadius,
        Altitude,
        Speed,
        TrueHeading,
        MagneticHeading,
        Address1,
        Address2,
        City,
        StateProvince,
        PostalCode,
        CountryRegion,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomLocationSensor)
};

class TCustomEnvironmentalSensor
    : public TKindSensor<TEnvironmentalSensorType, TSensorCategory::Environmental> {
public:
    enum class TProperty : std::uint8_t {
        Temperature,
        Pressure,
        Humidity,
        WindDirection,
        WindSpeed,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomEnvironmentalSensor)
};

class TCustomMotionSensor : public TKindSensor<TMotionSensorType, TSensorCategory::Motion> {
public:
    enum class TProperty : std::uint8_t {
        AccelerationX,
        AccelerationY,
        AccelerationZ,
        AngleAccelX,
        AngleAccelY,
        AngleAccelZ,
        Motion,
        Speed,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomMotionSensor)
};

class TCustomOrientationSensor
    : public TKindSensor<TOrientationSensorType, TSensorCategory::Orientation> {
public:
    enum class TProperty : std::uint8_t {
        TiltX,
        TiltY,
        TiltZ,
        DistanceX,
        DistanceY,
        DistanceZ,
        HeadingX,
        HeadingY,
        HeadingZ,
        MagHeading,
        TrueHeading,
        CompMagHeading,
        CompTrueHeading,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomOrientationSensor)
};

class TCustomElectricalSensor
    : public TKindSensor<TElectricalSensorType, TSensorCategory::Electrical> {
public:
    enum class TProperty : std::uint8_t {
        Capacitance,
        Resistance,
        Inductance,
        Current,
        Voltage,
        Power,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomElectricalSensor)
};

class TCustomMechanicalSensor
    : public TKindSensor<TMechanicalSensorType, TSensorCategory::Mechanical> {
public:
    enum class TProperty : std::uint8_t {
        SwitchState,
        SwitchArrayState,
        MultiValueState,
        Force,
        AbsPressure,
        GaugePressure,
        Strain,
        Weight,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomMechanicalSensor)
};

class TCustomBiometricSensor
    : public TKindSensor<TBiometricSensorType, TSensorCategory::Biometric> {
public:
    enum class TProperty : std::uint8_t {
        HumanPresence,
        HumanProximity,
        Touch,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomBiometricSensor)
};

class TCustomLightSensor : public TKindSensor<TLightSensorType, TSensorCategory::Light> {
public:
    enum class TProperty : std::uint8_t {
        Lux,
        Temperature,
        Chromacity,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomLightSensor)
};

class TCustomScannerSensor : public TKindSensor<TScannerSensorType, TSensorCategory::Scanner> {
public:
    enum class TProperty : std::uint8_t {
        RFIDTag,
        BarcodeData,
    };
    SENSORSCOPE_SENSOR_CLASS_BODY(TCustomScannerSensor)
};

#undef SENSORSCOPE_SENSOR_CLASS_BODY

// The kinds' property enums by their category's name, for the tables that map a platform's
// readings onto properties: Properties::Motion::AccelerationX.
namespace Properties {
    using Location = TCustomLocationSensor::TProperty;
    using Environmental = TCustomEnvironmentalSensor::TProperty;
    using Motion = TCustomMotionSensor::TProperty;
    using Orientation = TCustomOrientationSensor::TProperty;
    using Electrical = TCustomElectricalSensor::TProperty;
    using Mechanical = TCustomMechanicalSensor::TProperty;
    using Biometric = TCustomBiometricSensor::TProperty;
    using Light = TCustomLightSensor::TProperty;
    using Scanner = TCustomScannerSensor::TProperty;
} // namespace Properties

// Type information of every enumeration of the framework.
#define SENSORSCOPE_DECLARE_TYPEINFO(E) template <> const TEnumInfo& TypeInfo<E>() noexcept;
SENSORSCOPE_DECLARE_TYPEINFO(TSensorCategory)
SENSORSCOPE_DECLARE_TYPEINFO(TLocationSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TEnvironmentalSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TMotionSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TOrientationSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TElectricalSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TMechanicalSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TBiometricSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TLightSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TScannerSensorType)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomLocationSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomEnvironmentalSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomMotionSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomOrientationSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomElectricalSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomMechanicalSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomBiometricSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomLightSensor::TProperty)
SENSORSCOPE_DECLARE_TYPEINFO(TCustomScannerSensor::TProperty)
#undef SENSORSCOPE_DECLARE_TYPEINFO

// What the kind's property `ordinal` of `category` means where its source says no more: a
// Humidity, a Latitude; Measured for most.
TReadingMeaning KindPropertyMeaning(TSensorCategory category, std::uint8_t ordinal) noexcept;

// The class of a kind's sensors by category (Location → TCustomLocationSensor, ...).
const TSensorClass& SensorClassOf(TSensorCategory category) noexcept;

// A new sensor of the kind of `category`, for backends: a TCustomLocationSensor for Location, a
// TCustomEnvironmentalSensor for Environmental, and so on.
std::shared_ptr<TCustomSensor> CreateKindSensor(TSensorCategory category, TSensorInit init);

// References to sensors that the manager owns. The array is the caller's; a sensor it refers
// to stays valid for as long as the array holds it, even if the device has gone meanwhile.
using TSensorArray = std::vector<std::shared_ptr<TCustomSensor>>;

class ESensorManagerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSensorSource;

class TSensorManager {
public:
    // The backend's discovery sources, in the order their sensors are listed.
    explicit TSensorManager(std::vector<std::unique_ptr<TSensorSource>> sources);
    ~TSensorManager();
    TSensorManager(const TSensorManager&) = delete;
    TSensorManager& operator=(const TSensorManager&) = delete;

    // The process-wide manager, created on first request and kept until the process ends.
    // Throws ESensorManagerException when the platform has no manager implementation.
    static TSensorManager& Current();
    // The names of this platform's discovery sources ("hwmon", "iio", ...), in their order.
    [[nodiscard]] static std::vector<std::string> SourceNames();
    // Which sources the process-wide manager is made with: those of `names` (SourceNames());
    // none: every source. Takes effect where the manager is not made yet.
    static void PickSources(std::optional<std::vector<std::string>> names);

    [[nodiscard]] bool Active() const noexcept { return active_; }
    // Switches on: every source lists the sensors present. If a source fails to start,
    // the ones already started are closed again and the exception propagates.
    void Activate();
    // Switches on for one look at what is present, as a listing that ends with the process
    // needs: as Activate, but the sources need not watch for devices that come or go (the
    // system's open no hotplug monitor), so the list may stay as it was found.
    void ActivateOnce();
    // Whether the manager is on and applies what comes and goes (Activate, not ActivateOnce).
    [[nodiscard]] bool Watching() const noexcept { return active_ && watching_; }
    // Switches off and drops the list.
    void Deactivate() noexcept;

    // The sensors of `Category`, in list order; empty when there are none or when off.
    TSensorArray GetSensorsByCategory(TSensorCategory Category);
    // Every sensor, in list order.
    TSensorArray GetSensors();
    // The name of the source that lists `sensor` ("hwmon", "iio", ...: TSensorSource::Name),
    // valid while the manager lives; empty for a sensor no source lists now.
    [[nodiscard]] std::string_view SourceOf(const TCustomSensor& sensor) const noexcept;

private:
    void Refresh();
    void activate(void (TSensorSource::*open)(TSensorArray&), bool watching);

    std::vector<std::unique_ptr<TSensorSource>> sources_;
    std::vector<TSensorArray> lists_; // one per source, in the source's order
    // Asked on other threads than the one that switches the manager: the exporter's last
    // reader switches it off on its own.
    std::atomic<bool> active_ = false;
    bool watching_ = false;
};

} // namespace System::Sensors
