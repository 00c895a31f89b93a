// The Windows 10 sensor vocabulary of the Windows SDK's <sensorsdef.h>, which mingw-w64 does not
// ship: the data fields PKEY_SensorData_* of {C458F8A7-4AE8-4777-9607-2E9BDD65110A} and the
// sensor types the older <sensors.h> has no name for.
//
// Microsoft documents the keys, their variant types and units in the sensor driver
// documentation ("Light sensor data fields", "Proximity sensor data fields", "Magnetometer
// thresholds" and the pages beside them, learn.microsoft.com/windows-hardware/drivers/sensors);
// the property ids are those sensorsdef.h gives each key.
#pragma once

#include "sensor_api.h"

namespace System::Sensors::Windows {

// Sensor types of Windows 10.
inline constexpr GUID GUID_SensorType_LinearAccelerometer { 0x038b0283, 0x97b4, 0x41c8,
    { 0xbc, 0x24, 0x5f, 0xf1, 0xaa, 0x48, 0xfe, 0xc7 } };
inline constexpr GUID GUID_SensorType_GravityVector { 0x03b52c73, 0xbb76, 0x463f,
    { 0x95, 0x24, 0x38, 0xde, 0x76, 0xeb, 0x70, 0x0b } };
inline constexpr GUID GUID_SensorType_Magnetometer3D { 0x55e5effb, 0x15c7, 0x40df,
    { 0x86, 0x98, 0xa8, 0x4b, 0x7c, 0x86, 0x3c, 0x53 } };

inline constexpr GUID PKEY_SensorData_Fmtid { 0xc458f8a7, 0x4ae8, 0x4777,
    { 0x96, 0x07, 0x2e, 0x9b, 0xdd, 0x65, 0x11, 0x0a } };

constexpr PROPERTYKEY SensorDataKey(DWORD pid) noexcept
{
    return { PKEY_SensorData_Fmtid, pid };
}

inline constexpr PROPERTYKEY PKEY_SensorData_AccelerationX_Gs = SensorDataKey(10); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_AccelerationY_Gs = SensorDataKey(11);
inline constexpr PROPERTYKEY PKEY_SensorData_AccelerationZ_Gs = SensorDataKey(12);
inline constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthX_Microteslas
    = SensorDataKey(20); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthY_Microteslas = SensorDataKey(21);
inline constexpr PROPERTYKEY PKEY_SensorData_MagneticFieldStrengthZ_Microteslas = SensorDataKey(22);
inline constexpr PROPERTYKEY PKEY_SensorData_MagnetometerAccuracy = SensorDataKey(23); // VT_UI4
inline constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityX_DegreesPerSecond
    = SensorDataKey(40); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityY_DegreesPerSecond = SensorDataKey(41);
inline constexpr PROPERTYKEY PKEY_SensorData_AngularVelocityZ_DegreesPerSecond = SensorDataKey(42);
inline constexpr PROPERTYKEY PKEY_SensorData_LightLevel_Lux = SensorDataKey(60); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_LightTemperature_Kelvins = SensorDataKey(61);
// The x and y colour coordinates of the CIE 1931 chromaticity diagram.
inline constexpr PROPERTYKEY PKEY_SensorData_LightChromaticityX = SensorDataKey(62); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_LightChromaticityY = SensorDataKey(63);
inline constexpr PROPERTYKEY PKEY_SensorData_QuaternionW = SensorDataKey(70); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_QuaternionX = SensorDataKey(71);
inline constexpr PROPERTYKEY PKEY_SensorData_QuaternionY = SensorDataKey(72);
inline constexpr PROPERTYKEY PKEY_SensorData_QuaternionZ = SensorDataKey(73);
inline constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationX_Gs = SensorDataKey(75); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationY_Gs = SensorDataKey(76);
inline constexpr PROPERTYKEY PKEY_SensorData_LinearAccelerationZ_Gs = SensorDataKey(77);
inline constexpr PROPERTYKEY PKEY_SensorData_ProximityDetection = SensorDataKey(90); // VT_BOOL
inline constexpr PROPERTYKEY PKEY_SensorData_ProximityDistanceMillimeters
    = SensorDataKey(91); // VT_UI4
inline constexpr PROPERTYKEY PKEY_SensorData_AtmosphericPressure_Bars = SensorDataKey(100); // VT_R4
inline constexpr PROPERTYKEY PKEY_SensorData_Temperature_Celsius = SensorDataKey(101);
inline constexpr PROPERTYKEY PKEY_SensorData_RelativeHumidity_Percent = SensorDataKey(102);
inline constexpr PROPERTYKEY PKEY_SensorData_PedometerStepCount = SensorDataKey(141); // VT_UI4

} // namespace System::Sensors::Windows
