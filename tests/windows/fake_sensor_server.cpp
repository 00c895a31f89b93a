// An in-process COM server for CLSID_SensorManager with a few fake sensors. Registered in a
// Wine prefix, it lets the unchanged program find sensors through CoCreateInstance, where
// Wine has no Sensor API of its own.
#include "fake_sensor_api.h"

#include <atomic>

namespace {

using sensorscope::testing::TFakeSensorApi;
using sensorscope::testing::TFakeSensorSpec;
using V = sensorscope::testing::TFakeValue;

// Builds the same four sensors on every call: a GPS with a full report, a light sensor, a presence
// sensor that denies access and one of a category that the program does not list.
TFakeSensorApi machine()
{
    TFakeSensorSpec gps;
    gps.Category = SENSOR_CATEGORY_LOCATION;
    gps.Type = SENSOR_TYPE_LOCATION_GPS;
    // Each sensor has an id of its own, as the Sensor API gives one to every sensor.
    gps.Id = { 0x6b1c8a10, 0x3f2e, 0x4d5a, { 0x9c, 0x01, 0x5e, 0x7a, 0x11, 0x20, 0x33, 0x01 } };
    gps.FriendlyName = L"Fake GPS";
    // A fix as a GPS receiver reports it, its values in several variant types, and two fields
    // without a value in this report.
    gps.Fields = {
        { SENSOR_DATA_TYPE_TIMESTAMP, V::UI8(0) },
        { SENSOR_DATA_TYPE_LATITUDE_DEGREES, V::R8(59.9127) },
        { SENSOR_DATA_TYPE_LONGITUDE_DEGREES, V::R8(10.7461) },
        { SENSOR_DATA_TYPE_ERROR_RADIUS_METERS, V::R4(4.5f) },
        { SENSOR_DATA_TYPE_ALTITUDE_SEALEVEL_METERS, V::I4(23) },
        { SENSOR_DATA_TYPE_SPEED_KNOTS, V::R8(2.0) },
        { SENSOR_DATA_TYPE_TRUE_HEADING_DEGREES, V::R8(271.5) },
        { SENSOR_DATA_TYPE_MAGNETIC_HEADING_DEGREES, V::Empty() },
        { SENSOR_DATA_TYPE_ADDRESS1, V::Text16(L"Karl Johans gate 22") },
        { SENSOR_DATA_TYPE_CITY, V::Text16(L"Oslo") },
        { SENSOR_DATA_TYPE_POSTALCODE, V::UI4(154) },
        { SENSOR_DATA_TYPE_STATE_PROVINCE, V::Text16(L"\u00D8stlandet") },
        { SENSOR_DATA_TYPE_COUNTRY_REGION, V::Text16(L"Norge") },
        { SENSOR_DATA_TYPE_SATELLITES_USED_COUNT, V::UI8(9) },
        { SENSOR_DATA_TYPE_FIX_QUALITY, V::I8(1) },
        { SENSOR_DATA_TYPE_NMEA_SENTENCE, V::Failing(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) },
    };
    TFakeSensorSpec light;
    light.Category = SENSOR_CATEGORY_LIGHT;
    light.Type = SENSOR_TYPE_AMBIENT_LIGHT;
    light.Id = { 0x6b1c8a10, 0x3f2e, 0x4d5a, { 0x9c, 0x01, 0x5e, 0x7a, 0x11, 0x20, 0x33, 0x02 } };
    light.FriendlyName = L"Fake light";
    // The values arrive as floats, an unsigned integer, a packed vector of two floats and a
    // double. The temperature is not a property of a light sensor, so it is read as an extra.
    light.Fields = {
        { SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, V::R4(312.5f) },
        { SENSOR_DATA_TYPE_LIGHT_TEMPERATURE_KELVIN, V::UI4(5600) },
        { SENSOR_DATA_TYPE_LIGHT_CHROMACITY, V::Floats({ 0.3125F, 0.328125F }) },
        { SENSOR_DATA_TYPE_TEMPERATURE_CELSIUS, V::R8(24.25) },
    };
    TFakeSensorSpec presence;
    presence.Category = SENSOR_CATEGORY_BIOMETRIC;
    presence.Type = SENSOR_TYPE_HUMAN_PRESENCE;
    presence.Id
        = { 0x6b1c8a10, 0x3f2e, 0x4d5a, { 0x9c, 0x01, 0x5e, 0x7a, 0x11, 0x20, 0x33, 0x03 } };
    presence.FriendlyName = L"Fake presence";
    // State, properties and data are all denied, while FieldsResult stays S_OK: the sensor still
    // tells which field it has, but gives no value for it.
    presence.State = SENSOR_STATE_ACCESS_DENIED;
    presence.PropertiesDenied = true;
    presence.Fields = { { SENSOR_DATA_TYPE_HUMAN_PRESENCE, V::Bool(true) } };
    presence.DataResult = E_ACCESSDENIED;
    TFakeSensorSpec other;
    other.Category = SENSOR_CATEGORY_OTHER;
    other.Type = SENSOR_TYPE_CUSTOM;
    other.Id = { 0x6b1c8a10, 0x3f2e, 0x4d5a, { 0x9c, 0x01, 0x5e, 0x7a, 0x11, 0x20, 0x33, 0x04 } };
    other.FriendlyName = L"Fake other";
    return { S_OK, { gps, light, presence, other } };
}

// Server locks held by clients; DllCanUnloadNow reads it. It is atomic because COM may call from
// several threads.
std::atomic<long> locks { 0 };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Static, so its reference count never ends it.
class TFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // No AddRef is needed on success, as the factory is static and its count has no effect.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts that are never zero, so a caller that looks at them sees a living object.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        *object = nullptr;
        // The fake manager cannot be part of an outer object, and COM has an error code of its own
        // for that.
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // The new manager comes with one reference, owned here. QueryInterface adds the caller's,
        // and Release drops ours, so the count goes 1, 2, 1. If the interface is not supported,
        // Release takes it from 1 to 0 and the manager is destroyed.
        ISensorManager* manager = sensorscope::testing::CreateFakeSensorManager(machine());
        const HRESULT hr = manager->QueryInterface(iid, object);
        manager->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        locks += lock ? 1 : -1;
        return S_OK;
    }
};
#pragma GCC diagnostic pop

TFactory factory;

} // namespace

// COM calls this after loading the DLL to get the class factory; only the sensor manager's class
// is served.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (!IsEqualCLSID(clsid, CLSID_SensorManager))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    // The DLL may go only when no lock is held and no fake object is alive, since their code lives
    // in it. The static factory is not counted.
    return locks == 0 && sensorscope::testing::LiveFakeObjects() == 0 ? S_OK : S_FALSE;
}
