// Hand-written stand-ins for the Windows Sensor API's ISensorManager, ISensorCollection,
// ISensor, ISensorDataReport and IPortableDeviceKeyCollection, configured by plain data. Wine has
// no Sensor API; these let the real enumeration code run against any set of sensors and any
// failure.
#pragma once

#include "platform/sensors/windows/sensor_api.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sensorscope::testing {

// A value of a data report as GetSensorValue gives it: a PROPVARIANT of Type, or the failure
// Result.
struct TFakeValue {
    VARTYPE Type = VT_EMPTY;
    double Real = 0.0; // VT_R8, VT_R4
    std::int64_t Integer = 0; // VT_I4, VT_UI4, VT_I8, VT_UI8 (its bits), VT_BOOL (0 or not)
    std::wstring Text; // VT_LPWSTR
    HRESULT Result = S_OK;
    std::string Bytes; // VT_VECTOR | VT_UI1

    static TFakeValue R8(double v) { return { VT_R8, v, 0, {}, S_OK, {} }; }
    static TFakeValue R4(float v) { return { VT_R4, static_cast<double>(v), 0, {}, S_OK, {} }; }
    static TFakeValue I4(std::int32_t v) { return { VT_I4, 0.0, v, {}, S_OK, {} }; }
    static TFakeValue UI4(std::uint32_t v) { return { VT_UI4, 0.0, v, {}, S_OK, {} }; }
    static TFakeValue I8(std::int64_t v) { return { VT_I8, 0.0, v, {}, S_OK, {} }; }
    static TFakeValue UI8(std::uint64_t v)
    {
        return { VT_UI8, 0.0, static_cast<std::int64_t>(v), {}, S_OK, {} };
    }
    static TFakeValue Bool(bool v) { return { VT_BOOL, 0.0, v ? 1 : 0, {}, S_OK, {} }; }
    static TFakeValue Text16(std::wstring v)
    {
        return { VT_LPWSTR, 0.0, 0, std::move(v), S_OK, {} };
    }
    static TFakeValue Empty() { return {}; }
    // A variant of a type no field has, such as VT_VECTOR | VT_UI1.
    static TFakeValue Other(VARTYPE type) { return { type, 0.0, 0, {}, S_OK, {} }; }
    static TFakeValue Failing(HRESULT hr) { return { VT_EMPTY, 0.0, 0, {}, hr, {} }; }
    // A vector of bytes, as the Sensor API packs arrays of VT_R4 values.
    static TFakeValue Packed(std::string bytes)
    {
        return { VT_VECTOR | VT_UI1, 0.0, 0, {}, S_OK, std::move(bytes) };
    }
    static TFakeValue Floats(const std::vector<float>& values)
    {
        std::string bytes(values.size() * sizeof(float), '\0');
        for (std::size_t i = 0; i < values.size(); ++i)
            std::memcpy(bytes.data() + i * sizeof(float), &values[i], sizeof(float));
        return Packed(std::move(bytes));
    }
};

// A data field the sensor supports and its value in every data report.
struct TFakeField {
    PROPERTYKEY Key {};
    TFakeValue Value;
};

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
    // What GetSupportedDataFields lists (when FieldsResult succeeds) and every report holds.
    std::vector<TFakeField> Fields;
    HRESULT FieldsResult = S_OK;
    // What GetData returns; a report is given when it succeeds.
    HRESULT DataResult = S_OK;
    // Where set, the values of each report GetData gives in turn, the last one repeated.
    std::vector<std::vector<TFakeField>> Reports;
    // Counts the reports GetData gave, where set.
    std::shared_ptr<long> DataCalls;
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
