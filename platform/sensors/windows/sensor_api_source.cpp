#include "sensor_api_source.h"

#include "guid_mapping.h"
#include "platform/os/text_win32.h"

#include <cstdio>
#include <memory>

namespace System::Sensors::Windows {

namespace {
    struct TComRelease {
        void operator()(IUnknown* object) const noexcept { object->Release(); }
    };
    template <class T> using TComPtr = std::unique_ptr<T, TComRelease>;

    class TPropVariant {
    public:
        TPropVariant() { PropVariantInit(&value_); }
        ~TPropVariant() { PropVariantClear(&value_); }
        TPropVariant(const TPropVariant&) = delete;
        TPropVariant& operator=(const TPropVariant&) = delete;
        PROPVARIANT* operator&() noexcept { return &value_; }
        [[nodiscard]] const PROPVARIANT& get() const noexcept { return value_; }

    private:
        PROPVARIANT value_;
    };

    std::string guidText(const GUID& guid)
    {
        char text[40];
        std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
            guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
            guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
        return text;
    }

    std::string friendlyName(ISensor& sensor)
    {
        BSTR name = nullptr;
        if (FAILED(sensor.GetFriendlyName(&name)) || name == nullptr)
            return {};
        std::string text
            = sensorscope::os::Utf16ToUtf8(std::wstring_view(name, SysStringLen(name)));
        SysFreeString(name);
        return text;
    }

    // Empty where the sensor does not say or does not let us read it.
    std::string stringProperty(ISensor& sensor, const PROPERTYKEY& key)
    {
        TPropVariant value;
        if (FAILED(sensor.GetProperty(key, &value)) || value.get().vt != VT_LPWSTR
            || value.get().pwszVal == nullptr)
            return {};
        return sensorscope::os::Utf16ToUtf8(value.get().pwszVal);
    }

    std::shared_ptr<TCustomSensor> toSensor(ISensor& sensor)
    {
        GUID category {};
        GUID type {};
        if (FAILED(sensor.GetCategory(&category)))
            return nullptr;
        if (FAILED(sensor.GetType(&type)))
            type = GUID_NULL;
        const auto kind = MapSensorKind(category, type);
        if (!kind)
            return nullptr;
        TSensorInit init;
        init.SensorType = kind->SensorType;
        init.Identity.Name = friendlyName(sensor);
        init.Identity.Manufacturer = stringProperty(sensor, SENSOR_PROPERTY_MANUFACTURER);
        init.Identity.Model = stringProperty(sensor, SENSOR_PROPERTY_MODEL);
        init.Identity.SerialNo = stringProperty(sensor, SENSOR_PROPERTY_SERIAL_NUMBER);
        GUID id {};
        if (SUCCEEDED(sensor.GetID(&id)))
            init.Identity.UniqueId = guidText(id);
        return CreateKindSensor(kind->Category, std::move(init));
    }

    [[noreturn]] void fail(const char* what, HRESULT hr)
    {
        throw ESensorManagerException(
            std::string("Windows Sensor API unavailable (") + what + ": " + HResultText(hr) + ")");
    }
} // namespace

std::string HResultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

HRESULT CreateSystemSensorManager(ISensorManager** manager)
{
    return CoCreateInstance(CLSID_SensorManager, nullptr, CLSCTX_INPROC_SERVER, IID_ISensorManager,
        reinterpret_cast<void**>(manager));
}

TSensorApiSource::TSensorApiSource(TSensorManagerFactory factory)
    : factory_(std::move(factory))
{ }

TSensorApiSource::~TSensorApiSource()
{
    Close();
}

void TSensorApiSource::Open(TSensorArray& sensors)
{
    if (!comInitialized_) {
        // S_FALSE (already initialised on this thread) needs the balancing call as well;
        // RPC_E_CHANGED_MODE means the thread runs COM in another model, which serves too.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(hr);
    }
    ISensorManager* rawManager = nullptr;
    const HRESULT created = factory_(&rawManager);
    if (FAILED(created) || rawManager == nullptr)
        fail("CoCreateInstance", FAILED(created) ? created : E_POINTER);
    const TComPtr<ISensorManager> manager(rawManager);

    ISensorCollection* rawCollection = nullptr;
    const HRESULT listed = manager->GetSensorsByCategory(SENSOR_CATEGORY_ALL, &rawCollection);
    if (listed == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
        return;
    if (FAILED(listed) || rawCollection == nullptr)
        fail("GetSensorsByCategory", FAILED(listed) ? listed : E_POINTER);
    const TComPtr<ISensorCollection> collection(rawCollection);

    ULONG count = 0;
    if (FAILED(collection->GetCount(&count)))
        return;
    for (ULONG i = 0; i < count; ++i) {
        ISensor* rawSensor = nullptr;
        if (FAILED(collection->GetAt(i, &rawSensor)) || rawSensor == nullptr)
            continue;
        const TComPtr<ISensor> sensor(rawSensor);
        if (auto made = toSensor(*sensor))
            sensors.push_back(std::move(made));
    }
}

void TSensorApiSource::Close() noexcept
{
    if (comInitialized_) {
        CoUninitialize();
        comInitialized_ = false;
    }
}

} // namespace System::Sensors::Windows
