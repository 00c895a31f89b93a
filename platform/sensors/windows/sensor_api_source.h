// The sensors of the Windows Sensor API (ISensorManager), as one discovery source.
#pragma once

#include "../backend.h"

#include "sensor_api.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace System::Sensors::Windows {

// Creates the sensor manager: CoCreateInstance(CLSID_SensorManager) in the program, a fake in
// tests. Returns the HRESULT of the attempt; on success *manager holds a reference the caller
// releases.
using TSensorManagerFactory = std::function<HRESULT(ISensorManager** manager)>;

HRESULT CreateSystemSensorManager(ISensorManager** manager);

// A listed sensor's COM object, shared by the source and the sensor's reader. The source
// releases it when it closes, before COM ends, so that a sensor the caller still holds reads as
// unavailable instead of calling into a released object.
struct TSensorLink {
    std::mutex Mutex; // for the report and what was taken from it
    ISensor* Sensor = nullptr;
    // The data report the sensor's readings are taken from: one report gives each field once,
    // so that the values read together (X, Y and Z) come from one report.
    ISensorDataReport* Report = nullptr;
    std::vector<const void*> Taken; // the rows read from Report
    std::chrono::steady_clock::time_point Fetched;
};

// Lists every sensor of GetSensorsByCategory(SENSOR_CATEGORY_ALL) whose category the framework
// knows, in the API's order, with its friendly name, manufacturer, model, serial number and
// id; sensors the user denied access to are listed too. No sensors (ERROR_NOT_FOUND) is an empty
// list. A manager that cannot be created throws ESensorManagerException naming the HRESULT.
//
// A sensor's supported data fields give its properties and extra readings (see data_fields.h);
// the readings of one pass over a sensor share one data report: a field read a second time, or
// a report older than a second, takes a new one. Failures read as a status with a reason:
// E_ACCESSDENIED as PermissionDenied, a sensor that went away as DeviceGone, other failed calls
// as Unavailable.
class TSensorApiSource final : public TSensorSource {
public:
    explicit TSensorApiSource(TSensorManagerFactory factory = CreateSystemSensorManager);
    ~TSensorApiSource() override;

    [[nodiscard]] std::string_view Name() const noexcept override { return "sensorapi"; }
    void Open(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    void releaseSensors() noexcept;

    TSensorManagerFactory factory_;
    std::vector<std::shared_ptr<TSensorLink>> links_;
    bool comInitialized_ = false;
};

// "0x80040154": an HRESULT as messages show it.
std::string HResultText(HRESULT hr);

} // namespace System::Sensors::Windows
