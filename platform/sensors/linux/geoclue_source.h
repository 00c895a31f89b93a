// The location sensor of GeoClue2, the desktop's location service, on the system bus (sd-bus).
//
// When org.freedesktop.GeoClue2 has an owner, Open lists one TCustomLocationSensor whose type
// follows the manager's AvailableAccuracyLevel: EXACT is GPS; STREET and NEIGHBORHOOD are
// Triangulation; CITY and COUNTRY are Lookup; NONE gives no sensor, and a level GeoClue does
// not define gives the type UnknownSensorType. When it has none but the bus can start it (a
// name of ListActivatableNames), the sensor is listed with UnknownSensorType, as the level is
// not known before the service runs; Open never starts it. Each D-Bus call waits at most
// 500 ms; no bus, no service, access denied or replies of the wrong type give no sensor and no
// error.
//
// A reading has the bus start the service where it does not run (waiting at most two
// seconds), then starts a GeoClue client of its own (desktop id
// "io.github.sensorscope.SensorScope", the accuracy level the service offers), waits at most
// two seconds for a location, reads the one property asked for and stops the client again.
// Access denied reads as PermissionDenied, a service that went away as DeviceGone, a level of
// NONE as Unavailable, anything else that fails as NoData, each with its reason. GeoClue gives
// no address, so the address properties are not reported. Positions are handed to the caller
// only: never logged, never kept.
#pragma once

#include "../backend.h"

namespace System::Sensors::Linux {

class TGeoClueSource final : public TSensorSource {
public:
    [[nodiscard]] std::string_view Name() const noexcept override { return "geoclue"; }
    void Open(TSensorArray& sensors) override;
};

} // namespace System::Sensors::Linux
