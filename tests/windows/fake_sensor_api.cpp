/*
 * Plays a set of sensors, described by plain structs, through the COM interfaces of the Sensor
 * API. A manager hands out a collection, the collection its sensors, and a sensor its list of
 * field keys and its data reports, each step returning either an object or the failure set in the
 * spec. TComObject gives them all their reference counting and adds them to one shared count of
 * live objects, by which a leaked reference can be found. A report reads its fields straight from
 * the sensor that made it and therefore keeps that sensor alive.
 */
#include "fake_sensor_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sensorscope::testing {

namespace {
    // Stands outside TComObject on purpose: a static member of the template would be a separate
    // count for each interface.
    std::atomic<long> liveObjects { 0 };

    // The interfaces end objects through Release, never through a delete of the interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    // IUnknown for one interface. COM objects end themselves when the last reference goes.
    template <class Interface> class TComObject : public Interface {
    public:
        TComObject() { ++liveObjects; }
        // Virtual, so that the delete in Release also runs the destructor of the derived class,
        // which may have references of its own to give back.
        virtual ~TComObject() { --liveObjects; }
        TComObject(const TComObject&) = delete;
        TComObject& operator=(const TComObject&) = delete;

        // Answers to IUnknown and to the one interface the object implements. Any other request
        // clears the output pointer and adds no reference.
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
        {
            if (object == nullptr)
                return E_POINTER;
            if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            // The result is kept in a local because the member is gone after the delete. As the
            // decrement is atomic, just one caller sees 0 and deletes.
            const ULONG left = --references_;
            if (left == 0)
                delete this;
            return left;
        }

    private:
        // Starts at 1, the reference of whoever calls new. That is why the methods below can store
        // a new object in an output parameter without AddRef.
        std::atomic<ULONG> references_ { 1 };
    };

#pragma GCC diagnostic pop

    // The text is allocated with CoTaskMemAlloc because the receiver frees it through
    // PropVariantClear, which uses the matching CoTaskMemFree. If the allocation fails, the
    // variant is left as it was. For L"Oslo" this takes (4 + 1) × 2 = 10 bytes.
    HRESULT copyString(const std::wstring& text, PROPVARIANT* value)
    {
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        // wstring::copy adds no terminator, so the next line has to.
        text.copy(copy, text.size());
        copy[text.size()] = L'\0';
        value->vt = VT_LPWSTR;
        value->pwszVal = copy;
        return S_OK;
    }

    // Expects a variant that PropVariantInit has already emptied. The type is written last, after
    // the payload, so a failed allocation leaves the variant at VT_EMPTY and clearing it frees
    // nothing.
    HRESULT fill(const TFakeValue& fake, PROPVARIANT* value)
    {
        switch (fake.Type) {
        case VT_R8:
            value->dblVal = fake.Real;
            break;
        case VT_R4:
            value->fltVal = static_cast<float>(fake.Real);
            break;
        case VT_I4:
            value->lVal = static_cast<LONG>(fake.Integer);
            break;
        case VT_UI4:
            value->ulVal = static_cast<ULONG>(fake.Integer);
            break;
        case VT_I8:
            value->hVal.QuadPart = fake.Integer;
            break;
        case VT_UI8:
            // Undoes the cast in TFakeValue::UI8, which keeps the bits in a signed integer: a
            // stored -1 comes out as 2^64 - 1.
            value->uhVal.QuadPart = static_cast<ULONGLONG>(fake.Integer);
            break;
        case VT_BOOL:
            // VARIANT_TRUE is -1, not 1, so the integer can't be copied over as it is.
            value->boolVal = fake.Integer != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_LPWSTR:
            return copyString(fake.Text, value);
        case VT_VECTOR | VT_UI1:
            // Without bytes nothing is allocated, but the type is still set below, so the reader
            // gets a vector with count 0 and a null pointer from PropVariantInit. Two packed
            // floats give a count of 8, since it counts bytes.
            if (!fake.Bytes.empty()) {
                auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(fake.Bytes.size()));
                if (bytes == nullptr)
                    return E_OUTOFMEMORY;
                std::memcpy(bytes, fake.Bytes.data(), fake.Bytes.size());
                value->caub.cElems = static_cast<ULONG>(fake.Bytes.size());
                value->caub.pElems = bytes;
            }
            break;
        default: // VT_EMPTY, or a type whose payload no reader may touch
            break;
        }
        value->vt = fake.Type;
        return S_OK;
    }

    class TFakeKeyCollection final : public TComObject<IPortableDeviceKeyCollection> {
    public:
        // Copies the keys, so the list needs no reference to the sensor and stays valid after it
        // is gone.
        explicit TFakeKeyCollection(const std::vector<TFakeField>& fields)
        {
            for (const auto& field : fields)
                keys_.push_back(field.Key);
        }

        HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override
        {
            *count = static_cast<DWORD>(keys_.size());
            return S_OK;
        }
        // Valid indexes are 0 to count - 1; beyond them the key is left untouched.
        HRESULT STDMETHODCALLTYPE GetAt(const DWORD index, PROPERTYKEY* key) override
        {
            if (index >= keys_.size())
                return E_INVALIDARG;
            *key = keys_[index];
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Add(REFPROPERTYKEY) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE RemoveAt(const DWORD) override { return E_NOTIMPL; }

    private:
        std::vector<PROPERTYKEY> keys_;
    };

    // Copies no values: it refers to fields inside the owner's spec, and the reference it holds on
    // the owner is what keeps them valid.
    class TFakeDataReport final : public TComObject<ISensorDataReport> {
    public:
        // Takes over a reference to `owner`, which holds `fields`.
        TFakeDataReport(const std::vector<TFakeField>& fields, IUnknown* owner)
            : fields_(fields)
            , owner_(owner)
        { }
        // This may be the last reference to the sensor and so destroy the fields as well; nothing
        // may read fields_ after it.
        ~TFakeDataReport() override { owner_->Release(); }

        HRESULT STDMETHODCALLTYPE GetTimestamp(SYSTEMTIME* time) override
        {
            *time = {};
            return S_OK;
        }
        // Searches in order, so the first of two fields with the same key wins. A field set to
        // fail returns its own Result with the variant still empty, and a key that is not in the
        // report gives ERROR_NOT_FOUND.
        HRESULT STDMETHODCALLTYPE GetSensorValue(REFPROPERTYKEY key, PROPVARIANT* value) override
        {
            // Comes first so that the caller can clear the variant after a failure too. It
            // overwrites without freeing, so an earlier value must have been cleared before the
            // call.
            PropVariantInit(value);
            for (const auto& field : fields_) {
                if (field.Key == key)
                    return FAILED(field.Value.Result) ? field.Value.Result
                                                      : fill(field.Value, value);
            }
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        HRESULT STDMETHODCALLTYPE GetSensorValues(
            IPortableDeviceKeyCollection*, IPortableDeviceValues**) override
        {
            return E_NOTIMPL;
        }

    private:
        const std::vector<TFakeField>& fields_;
        IUnknown* owner_;
    };

    class TFakeSensor final : public TComObject<ISensor> {
    public:
        explicit TFakeSensor(TFakeSensorSpec spec)
            : spec_(std::move(spec))
        { }

        HRESULT STDMETHODCALLTYPE GetID(SENSOR_ID* id) override
        {
            *id = spec_.Id;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetCategory(SENSOR_CATEGORY_ID* category) override
        {
            *category = spec_.Category;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetType(SENSOR_TYPE_ID* type) override
        {
            *type = spec_.Type;
            return S_OK;
        }
        // The caller owns the string and frees it with SysFreeString. An empty name gives a BSTR
        // of length 0, not null, and so counts as success.
        HRESULT STDMETHODCALLTYPE GetFriendlyName(BSTR* name) override
        {
            *name = SysAllocStringLen(
                spec_.FriendlyName.data(), static_cast<UINT>(spec_.FriendlyName.size()));
            return *name != nullptr ? S_OK : E_OUTOFMEMORY;
        }
        // A manufacturer, model or serial number left unset in the spec is returned as empty text
        // with success, not as a missing property. PropertiesDenied is checked first and so covers
        // unknown keys too.
        HRESULT STDMETHODCALLTYPE GetProperty(REFPROPERTYKEY key, PROPVARIANT* value) override
        {
            PropVariantInit(value);
            if (spec_.PropertiesDenied)
                return E_ACCESSDENIED;
            if (key == SENSOR_PROPERTY_MANUFACTURER)
                return copyString(spec_.Manufacturer, value);
            if (key == SENSOR_PROPERTY_MODEL)
                return copyString(spec_.Model, value);
            if (key == SENSOR_PROPERTY_SERIAL_NUMBER)
                return copyString(spec_.SerialNumber, value);
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        }
        HRESULT STDMETHODCALLTYPE GetProperties(
            IPortableDeviceKeyCollection*, IPortableDeviceValues**) override
        {
            return E_NOTIMPL;
        }
        // The list is built from Fields even where Reports is set, so a report can hold keys that
        // are not listed here, or lack some that are.
        HRESULT STDMETHODCALLTYPE GetSupportedDataFields(
            IPortableDeviceKeyCollection** fields) override
        {
            *fields = nullptr;
            if (FAILED(spec_.FieldsResult))
                return spec_.FieldsResult;
            *fields = new TFakeKeyCollection(spec_.Fields);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE SetProperties(
            IPortableDeviceValues*, IPortableDeviceValues**) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE SupportsDataField(REFPROPERTYKEY, VARIANT_BOOL*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetState(SensorState* state) override
        {
            *state = spec_.State;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetData(ISensorDataReport** report) override
        {
            *report = nullptr;
            // Returns before the AddRef and both counters, so a failed call leaks no reference,
            // uses up no entry of Reports and is not counted in DataCalls.
            if (FAILED(spec_.DataResult))
                return spec_.DataResult;
            // The report holds the sensor, so that it may outlive the caller's reference.
            AddRef();
            const std::size_t given = reports_++;
            // With two entries in Reports, successive calls use entry 0, then 1, then 1 again. The
            // test for empty must come first, because size() - 1 would wrap around at size 0.
            const auto& fields = spec_.Reports.empty()
                ? spec_.Fields
                : spec_.Reports[std::min(given, spec_.Reports.size() - 1)];
            // The counter is shared by all copies of the spec, so a test can read it through its
            // own copy.
            if (spec_.DataCalls)
                ++*spec_.DataCalls;
            *report = new TFakeDataReport(fields, this);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE SupportsEvent(REFGUID, VARIANT_BOOL*) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetEventInterest(GUID**, ULONG*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetEventInterest(GUID*, ULONG) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE SetEventSink(ISensorEvents*) override { return E_NOTIMPL; }

    private:
        // A copy of its own that does not change after construction, which the references held by
        // reports depend on.
        TFakeSensorSpec spec_;
        std::size_t reports_ = 0;
    };

    // Creates new sensors for each listing, so a sensor listed again starts over at its first
    // report. The collection owns one reference to each.
    class TFakeSensorCollection final : public TComObject<ISensorCollection> {
    public:
        explicit TFakeSensorCollection(const std::vector<TFakeSensorSpec>& specs)
        {
            for (const auto& spec : specs)
                sensors_.push_back(new TFakeSensor(spec));
        }
        // Gives up only the collection's references; a sensor the caller still holds lives on.
        ~TFakeSensorCollection() override
        {
            for (ISensor* sensor : sensors_)
                sensor->Release();
        }

        // Adds a reference for the caller, who must release it apart from the collection.
        HRESULT STDMETHODCALLTYPE GetAt(ULONG index, ISensor** sensor) override
        {
            if (index >= sensors_.size())
                return E_INVALIDARG;
            *sensor = sensors_[index];
            (*sensor)->AddRef();
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) override
        {
            *count = static_cast<ULONG>(sensors_.size());
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Add(ISensor*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Remove(ISensor*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE RemoveByID(REFSENSOR_ID) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }

    private:
        std::vector<ISensor*> sensors_;
    };

    class TFakeSensorManager final : public TComObject<ISensorManager> {
    public:
        explicit TFakeSensorManager(TFakeSensorApi api)
            : api_(std::move(api))
        { }

        // The output is cleared first, so each failure leaves it null. Only SENSOR_CATEGORY_ALL is
        // served, and any other category gives E_NOTIMPL whatever ListResult says.
        HRESULT STDMETHODCALLTYPE GetSensorsByCategory(
            REFSENSOR_CATEGORY_ID category, ISensorCollection** found) override
        {
            *found = nullptr;
            if (!IsEqualGUID(category, SENSOR_CATEGORY_ALL))
                return E_NOTIMPL;
            if (FAILED(api_.ListResult))
                return api_.ListResult;
            *found = new TFakeSensorCollection(api_.Sensors);
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE GetSensorsByType(REFSENSOR_TYPE_ID, ISensorCollection**) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE GetSensorByID(REFSENSOR_ID, ISensor**) override
        {
            return E_NOTIMPL;
        }
        HRESULT STDMETHODCALLTYPE SetEventSink(ISensorManagerEvents*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE RequestPermissions(HWND, ISensorCollection*, WINBOOL) override
        {
            return E_NOTIMPL;
        }

    private:
        TFakeSensorApi api_;
    };
} // namespace

// The manager keeps a copy, so later changes to api don't reach it, apart from the DataCalls
// counters, which copies share.
ISensorManager* CreateFakeSensorManager(const TFakeSensorApi& api)
{
    return new TFakeSensorManager(api);
}

// Counts managers, collections, sensors, key lists and reports alike. A report held after all else
// was released still counts as two, itself and its sensor.
long LiveFakeObjects()
{
    return liveObjects.load();
}

} // namespace sensorscope::testing
