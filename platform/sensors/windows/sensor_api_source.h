// The sensors of the Windows Sensor API (ISensorManager), as one discovery source.
#pragma once

#include "../backend.h"

#include "sensor_api.h"

#include <functional>

namespace System::Sensors::Windows {

// Creates the sensor manager: CoCreateInstance(CLSID_SensorManager) in the program, a fake in
// tests. Returns the HRESULT of the attempt; on success *manager holds a reference the caller
// releases.
using TSensorManagerFactory = std::function<HRESULT(ISensorManager** manager)>;

HRESULT CreateSystemSensorManager(ISensorManager** manager);

// Lists every sensor of GetSensorsByCategory(SENSOR_CATEGORY_ALL) whose category the framework
// knows, in the API's order, with its friendly name, manufacturer, model, serial number and
// id; sensors the user denied access to are listed too. No sensors (ERROR_NOT_FOUND) is an empty
// list. A manager that cannot be created throws ESensorManagerException naming the HRESULT.
class TSensorApiSource final : public TSensorSource {
public:
    explicit TSensorApiSource(TSensorManagerFactory factory = CreateSystemSensorManager);
    ~TSensorApiSource() override;
    TSensorApiSource(const TSensorApiSource&) = delete;
    TSensorApiSource& operator=(const TSensorApiSource&) = delete;

    [[nodiscard]] std::string_view Name() const noexcept override { return "sensorapi"; }
    void Open(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    TSensorManagerFactory factory_;
    bool comInitialized_ = false;
};

// "0x80040154": an HRESULT as messages show it.
std::string HResultText(HRESULT hr);

} // namespace System::Sensors::Windows
