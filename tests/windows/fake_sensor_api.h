// Hand-written stand-ins for the Windows Sensor API's ISensorManager, ISensorCollection and
// ISensor, configured by plain data. Wine has no Sensor API; these let the real enumeration
// code run against any set of sensors and any failure.
#pragma once

#include "platform/sensors/windows/sensor_api.h"

#include <string>
#include <vector>

namespace sensorscope::testing {

struct TFakeSensorSpec {
    GUID Category {};
    GUID Type {};
    std::wstring FriendlyName;
    std::wstring Manufacturer;
    std::wstring Model;
    std::wstring SerialNumber;
    GUID Id {};
    SensorState State = SENSOR_STATE_READY;
    // Properties answer E_ACCESSDENIED, as for a sensor the user has not allowed.
    bool PropertiesDenied = false;
};

struct TFakeSensorApi {
    // What GetSensorsByCategory(SENSOR_CATEGORY_ALL) returns; the list is given when it
    // succeeds.
    HRESULT ListResult = S_OK;
    std::vector<TFakeSensorSpec> Sensors;
};

// A new manager with one reference, which the caller owns.
ISensorManager* CreateFakeSensorManager(const TFakeSensorApi& api);

// How many fake COM objects are alive: zero once every reference was released.
long LiveFakeObjects();

} // namespace sensorscope::testing
