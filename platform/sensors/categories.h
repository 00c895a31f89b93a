// The sensor framework's categories of sensor and the sensor types of each kind, numbered as
// the framework numbers them. Part of the sensor framework (sensors.h).
#pragma once

#include <cstdint>

namespace System::Sensors {

enum class TSensorCategory : std::uint8_t {
    Location,
    Environmental,
    Motion,
    Orientation,
    Mechanical,
    Electrical,
    Biometric,
    Light,
    Scanner,
};
inline constexpr int SensorCategoryCount = 9;

enum class TLocationSensorType : std::uint8_t {
    GPS,
    Static,
    Lookup,
    Triangulation,
    Broadcast,
    DeadReckoning,
    Other,
};
enum class TEnvironmentalSensorType : std::uint8_t {
    Temperature,
    AtmosphericPressure,
    Humidity,
    WindSpeed,
    WindDirection,
};
enum class TMotionSensorType : std::uint8_t {
    Accelerometer1D,
    Accelerometer2D,
    Accelerometer3D,
    MotionDetector,
    Gyrometer1D,
    Gyrometer2D,
    Gyrometer3D,
    Speedometer,
    LinearAccelerometer3D,
    GravityAccelerometer3D,
};
enum class TOrientationSensorType : std::uint8_t {
    Compass1D,
    Compass2D,
    Compass3D,
    Inclinometer1D,
    Inclinometer2D,
    Inclinometer3D,
    Distance1D,
    Distance2D,
    Distance3D,
};
enum class TElectricalSensorType : std::uint8_t {
    Voltage,
    Current,
    Capacitance,
    Resistance,
    Inductance,
    ElectricalPower,
    Potentiometer,
};
enum class TMechanicalSensorType : std::uint8_t {
    BooleanSwitch,
    BooleanSwitchArray,
    MultiValueSwitch,
    Force,
    Scale,
    Pressure,
    Strain,
};
enum class TBiometricSensorType : std::uint8_t {
    HumanPresence,
    HumanProximity,
    Touch,
};
enum class TLightSensorType : std::uint8_t {
    AmbientLight,
};
enum class TScannerSensorType : std::uint8_t {
    RFID,
    Barcode,
};

// The SensorType of a sensor whose type the platform does not recognise. It names no value of
// any sensor-type enumeration.
inline constexpr std::uint8_t UnknownSensorType = 255;

} // namespace System::Sensors
