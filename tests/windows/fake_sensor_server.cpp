// An in-process COM server for CLSID_SensorManager with a few fake sensors. Registered in a
// Wine prefix, it lets the unchanged program find sensors through CoCreateInstance, where
// Wine has no Sensor API of its own.
#include "fake_sensor_api.h"

#include <atomic>

namespace {

using sensorscope::testing::TFakeSensorApi;
using sensorscope::testing::TFakeSensorSpec;

TFakeSensorApi machine()
{
    TFakeSensorSpec gps;
    gps.Category = SENSOR_CATEGORY_LOCATION;
    gps.Type = SENSOR_TYPE_LOCATION_GPS;
    gps.FriendlyName = L"Fake GPS";
    TFakeSensorSpec light;
    light.Category = SENSOR_CATEGORY_LIGHT;
    light.Type = SENSOR_TYPE_AMBIENT_LIGHT;
    light.FriendlyName = L"Fake light";
    TFakeSensorSpec presence;
    presence.Category = SENSOR_CATEGORY_BIOMETRIC;
    presence.Type = SENSOR_TYPE_HUMAN_PRESENCE;
    presence.FriendlyName = L"Fake presence";
    presence.State = SENSOR_STATE_ACCESS_DENIED;
    presence.PropertiesDenied = true;
    TFakeSensorSpec other;
    other.Category = SENSOR_CATEGORY_OTHER;
    other.Type = SENSOR_TYPE_CUSTOM;
    other.FriendlyName = L"Fake other";
    return { S_OK, { gps, light, presence, other } };
}

std::atomic<long> locks { 0 };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// Static, so its reference count never ends it.
class TFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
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

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    if (!IsEqualCLSID(clsid, CLSID_SensorManager))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return locks == 0 && sensorscope::testing::LiveFakeObjects() == 0 ? S_OK : S_FALSE;
}
