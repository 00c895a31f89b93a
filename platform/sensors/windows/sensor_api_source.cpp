/*
 * Lists the sensors of the Windows Sensor API and reads their values on demand. Open starts COM,
 * gets a manager from the factory and turns each sensor of a known category into a framework
 * sensor, whose reader holds a field plan and a link to the COM object. The source keeps the same
 * links, so Close can release the COM objects while framework sensors are still held elsewhere;
 * their reads then fail with a reason. The link's mutex guards the COM sensor, its current report
 * and the record of rows already taken from that report.
 */
#include "sensor_api_source.h"

#include "data_fields.h"
#include "guid_mapping.h"
#include "platform/os/text_win32.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace System::Sensors::Windows {

namespace {
    // Gives back the one reference a COM call handed over; unique_ptr skips it for null. Wrapping
    // a pointer adds no reference, so a borrowed pointer would need AddRef first.
    struct TComRelease {
        void operator()(IUnknown* object) const noexcept { object->Release(); }
    };
    template <class T> using TComPtr = std::unique_ptr<T, TComRelease>;

    // Owns a PROPVARIANT with whatever a call stores in it, such as a string, until the scope
    // ends. Copying is off because two owners would free the same memory.
    class TPropVariant {
    public:
        TPropVariant() { PropVariantInit(&value_); }
        ~TPropVariant() { PropVariantClear(&value_); }
        TPropVariant(const TPropVariant&) = delete;
        TPropVariant& operator=(const TPropVariant&) = delete;
        // Lets the object be passed as an out parameter. An earlier value is not cleared first, so
        // each object should receive one value only.
        PROPVARIANT* operator&() noexcept { return &value_; }
        [[nodiscard]] const PROPVARIANT& get() const noexcept { return value_; }

    private:
        PROPVARIANT value_;
    };

    std::string guidText(const GUID& guid)
    {
        // The text takes 38 characters with braces and hyphens, plus the terminator.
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
        // The caller owns the string GetFriendlyName allocates; `text` holds its own copy by now.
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

    // The keys of the fields `sensor` supports; nothing where it does not say.
    std::optional<std::vector<PROPERTYKEY>> supportedFields(ISensor& sensor)
    {
        IPortableDeviceKeyCollection* raw = nullptr;
        if (FAILED(sensor.GetSupportedDataFields(&raw)) || raw == nullptr)
            return std::nullopt;
        const TComPtr<IPortableDeviceKeyCollection> fields(raw);
        DWORD count = 0;
        if (FAILED(fields->GetCount(&count)))
            return std::nullopt;
        // A key that cannot be fetched is left out and the rest kept. An empty list is an answer
        // here, unlike nullopt, but toSensor falls back to the usual fields for both.
        std::vector<PROPERTYKEY> keys;
        for (DWORD i = 0; i < count; ++i) {
            PROPERTYKEY key {};
            if (SUCCEEDED(fields->GetAt(i, &key)))
                keys.push_back(key);
        }
        return keys;
    }

    bool sensorGone(HRESULT hr) noexcept
    {
        // The Win32 codes stand for a missing device, the RPC and COM codes for an object whose
        // server or connection has ended.
        return hr == HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED)
            || hr == HRESULT_FROM_WIN32(ERROR_DEV_NOT_EXIST) || hr == RPC_E_DISCONNECTED
            || hr == RPC_E_SERVER_DIED || hr == RPC_E_SERVER_DIED_DNE || hr == CO_E_OBJNOTCONNECTED;
    }

    // Sorts a failed call into a status and keeps the code in the reason: E_ACCESSDENIED from
    // GetData gives "GetData: access denied (0x80070005)".
    TReading failedCall(const char* what, HRESULT hr)
    {
        const std::string code = HResultText(hr);
        if (hr == E_ACCESSDENIED)
            return TReading::Failed(TReadStatus::PermissionDenied,
                std::string(what) + ": access denied (" + code + ")");
        if (sensorGone(hr))
            return TReading::Failed(
                TReadStatus::DeviceGone, std::string(what) + ": the sensor is gone (" + code + ")");
        if (hr == HRESULT_FROM_WIN32(ERROR_NO_DATA))
            return TReading::Failed(
                TReadStatus::NoData, std::string(what) + ": no data yet (" + code + ")");
        return TReading::Failed(TReadStatus::Unavailable, std::string(what) + ": " + code);
    }

    // How long one report may serve different fields. A longer time saves GetData calls but lets
    // values grow older.
    constexpr auto reportLifetime = std::chrono::seconds(1);

    // Reads the fields of one sensor from its current data report.
    class TDataReportReader final : public TSensorReader {
    public:
        TDataReportReader(std::shared_ptr<TSensorLink> link, TFieldPlan plan)
            : link_(std::move(link))
            , plan_(std::move(plan))
        { }

        TReading Read(std::uint8_t property) const override
        {
            for (const auto& p : plan_.Properties) {
                if (p.Ordinal == property)
                    return readField(*p.Row);
            }
            return {};
        }
        TReading ReadExtra(std::size_t index) const override
        {
            // `index` counts in plan_.Extras, the order in which toSensor fills init.Extras; the
            // two must stay in step.
            return index < plan_.Extras.size() ? readField(*plan_.Extras[index]) : TReading {};
        }

    private:
        TReading readField(const TDataFieldRow& row) const
        {
            // Marks failures that arise before ConvertValue is reached too, such as a failed
            // GetData.
            return AsFieldReading(row, readReport(row));
        }

        // A new report where this one gave `row` already or has aged.
        static std::optional<TReading> takeReport(TSensorLink& link, const TDataFieldRow& row)
        {
            // Taken before GetData, so the report's age includes the time of the call.
            const auto now = std::chrono::steady_clock::now();
            // Rows are told apart by address, which works because the plan holds pointers to rows,
            // not copies.
            const bool taken
                = std::find(link.Taken.begin(), link.Taken.end(), &row) != link.Taken.end();
            // Rows A, B and C read one after another share one report and so one sample. Reading A
            // again fetches a new report even within the lifetime, so that polling one field does
            // not repeat an old value.
            if (link.Report != nullptr && !taken && now - link.Fetched < reportLifetime) {
                link.Taken.push_back(&row);
                return std::nullopt;
            }
            if (link.Report != nullptr)
                link.Report->Release();
            // Emptied before the fetch, so a failed GetData leaves no stale report and the next
            // read tries again.
            link.Report = nullptr;
            link.Taken.clear();
            ISensorDataReport* report = nullptr;
            const HRESULT got = link.Sensor->GetData(&report);
            if (FAILED(got))
                return failedCall("GetData", got);
            if (report == nullptr)
                return failedCall("GetData", E_POINTER);
            link.Report = report;
            link.Fetched = now;
            // Noted before the value is read, so a row whose GetSensorValue fails also gets a new
            // report next time.
            link.Taken.push_back(&row);
            return std::nullopt;
        }

        TReading readReport(const TDataFieldRow& row) const
        {
            // Held for the whole read, since releaseSensors takes the same mutex and could
            // otherwise release the sensor or report midway.
            const std::lock_guard lock(link_->Mutex);
            if (link_->Sensor == nullptr)
                return TReading::Failed(
                    TReadStatus::Unavailable, "the sensor manager is switched off");
            if (std::optional<TReading> failed = takeReport(*link_, row))
                return *failed;
            TPropVariant value;
            const HRESULT read = link_->Report->GetSensorValue(*row.Key, &value);
            if (read == HRESULT_FROM_WIN32(ERROR_NOT_FOUND))
                return TReading::Failed(TReadStatus::NoData, "not in the sensor's report");
            if (FAILED(read))
                return failedCall("GetSensorValue", read);
            return ConvertValue(row, value.get());
        }

        std::shared_ptr<TSensorLink> link_;
        TFieldPlan plan_;
    };

    // Builds the framework sensor, or returns null for one whose category is not listed. `sensor`
    // is borrowed from the caller; the link added to `links` takes a reference of its own.
    std::shared_ptr<TCustomSensor> toSensor(
        ISensor& sensor, std::vector<std::shared_ptr<TSensorLink>>& links)
    {
        GUID category {};
        GUID type {};
        if (FAILED(sensor.GetCategory(&category)))
            return nullptr;
        // An unreadable type does not rule the sensor out, as its category may still be known.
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
        // The Sensor API names each sensor by one id, with no channels within it.
        init.Identity.Device = init.Identity.UniqueId;
        // Each sensor is a device of its own: headed by the name the driver gives it, as the
        // Settings app shows it, and keyed by its id, which the Sensor API keeps for the sensor
        // across sessions.
        init.Device = MakeDeviceRecord(
            init.Identity.Name.empty() ? init.Identity.UniqueId : init.Identity.Name,
            init.Identity.UniqueId);

        // A sensor whose list of fields cannot be had is read for the fields its type usually
        // has, so that it still shows what it cannot be read for, and why.
        std::vector<PROPERTYKEY> fields
            = supportedFields(sensor).value_or(UsualFields(kind->Category, kind->SensorType));
        // So is one that supports only fields the framework does not know (vendor fields, or a
        // vocabulary newer than this program's).
        if (std::none_of(fields.begin(), fields.end(),
                [](const PROPERTYKEY& key) { return FindDataField(key) != nullptr; }))
            fields = UsualFields(kind->Category, kind->SensorType);
        TFieldPlan plan = PlanFields(kind->Category, fields);
        for (const auto& p : plan.Properties)
            init.Properties.push_back({ p.Ordinal, p.Row->Unit });
        for (const TDataFieldRow* row : plan.Extras)
            init.Extras.push_back({ std::string(row->Name), row->Unit });
        auto link = std::make_shared<TSensorLink>();
        // Listed before it takes its reference, so releaseSensors can give that back even if a
        // later step throws.
        links.push_back(link);
        // Open drops its own reference after each sensor, so without this one the link would point
        // to a released object.
        sensor.AddRef();
        link->Sensor = &sensor;
        // The plan is moved only now, after the property and extra lists have been filled from it.
        init.Reader = std::make_shared<TDataReportReader>(link, std::move(plan));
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
    // HRESULT is signed, so the cast is what makes it match %lX.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// COM must be running on the calling thread; Open sees to that before it calls its factory. The
// caller owns the reference returned in `manager`.
HRESULT CreateSystemSensorManager(ISensorManager** manager)
{
    return CoCreateInstance(CLSID_SensorManager, nullptr, CLSCTX_INPROC_SERVER, IID_ISensorManager,
        reinterpret_cast<void**>(manager));
}

TSensorApiSource::TSensorApiSource(TSensorManagerFactory factory)
    : factory_(std::move(factory))
{ }

// Harmless after an earlier Close, which leaves no links and comInitialized_ false.
TSensorApiSource::~TSensorApiSource()
{
    Close();
}

// Readers may keep a link alive after links_ is cleared, so its pointers are set to null;
// readReport takes a null Sensor as switched off. Each lock waits for a read in progress.
void TSensorApiSource::releaseSensors() noexcept
{
    for (const auto& link : links_) {
        const std::lock_guard lock(link->Mutex);
        if (link->Report != nullptr)
            link->Report->Release();
        link->Report = nullptr;
        link->Taken.clear();
        if (link->Sensor != nullptr)
            link->Sensor->Release();
        link->Sensor = nullptr;
    }
    links_.clear();
}

void TSensorApiSource::Open(TSensorArray& sensors)
{
    // Opening again starts afresh: sensors made by an earlier Open stop giving values.
    releaseSensors();
    // COM is started once however often Open runs, to match the single CoUninitialize in Close.
    if (!comInitialized_) {
        // S_FALSE (already initialised on this thread) needs the balancing call as well;
        // RPC_E_CHANGED_MODE means the thread runs COM in another model, which serves too.
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        comInitialized_ = SUCCEEDED(hr);
    }
    ISensorManager* rawManager = nullptr;
    const HRESULT created = factory_(&rawManager);
    // Success with a null pointer counts as a failure, reported as E_POINTER. After the throw
    // comInitialized_ keeps its value, so Close still balances the COM start.
    if (FAILED(created) || rawManager == nullptr)
        fail("CoCreateInstance", FAILED(created) ? created : E_POINTER);
    const TComPtr<ISensorManager> manager(rawManager);

    ISensorCollection* rawCollection = nullptr;
    const HRESULT listed = manager->GetSensorsByCategory(SENSOR_CATEGORY_ALL, &rawCollection);
    // The API reports having no sensors as an error; here it is an empty list.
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
        if (auto made = toSensor(*sensor, links_))
            sensors.push_back(std::move(made));
    }
}

void TSensorApiSource::Close() noexcept
{
    // COM objects have to be released while COM is still running, so this comes before
    // CoUninitialize.
    releaseSensors();
    // Set only where CoInitializeEx succeeded; the balancing call belongs on that same thread.
    if (comInitialized_) {
        CoUninitialize();
        comInitialized_ = false;
    }
}

} // namespace System::Sensors::Windows
