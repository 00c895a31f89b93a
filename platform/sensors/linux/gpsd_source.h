// Location sensors from gpsd, the GPS service daemon, spoken to in its JSON protocol on
// 127.0.0.1:2947.
//
// Each device gpsd lists is one TCustomLocationSensor of type GPS, named by its driver (once
// gpsd knows it) and path, with the UniqueId "gpsd:<device path>", reporting Latitude,
// Longitude, ErrorRadius, Altitude (above mean sea level), Speed, TrueHeading and
// MagneticHeading. Open waits at most 200 ms for the connection and 200 ms for gpsd's
// device list; a gpsd that is absent, stuck or talking nonsense gives no sensor and no error.
// While on, the source keeps gpsd's watch connection and follows devices as gpsd opens and
// closes them; Poll only reads what has already arrived. When gpsd hangs up on a watch that
// had lasted (as it does on a client that reads too slowly), the watch is renewed at once and
// the devices stay listed until gpsd lists them anew; when gpsd has gone, its devices go, and
// it is tried again at most once a second.
//
// Readings ask gpsd for the device's latest fix on a connection of their own, and wait, at most
// about a second, for a report of the fix that has the asked-for field; no fix, or no such
// report in time, gives NoData, and a gpsd that is gone gives DeviceGone. Positions are handed to
// the caller only: never logged, never kept.
#pragma once

#include "../backend.h"

#include <memory>

namespace System::Sensors::Linux {

class TGpsdSource final : public TSensorSource {
public:
    TGpsdSource();
    ~TGpsdSource() override;
    TGpsdSource(const TGpsdSource&) = delete;
    TGpsdSource& operator=(const TGpsdSource&) = delete;

    [[nodiscard]] std::string_view Name() const noexcept override { return "gpsd"; }
    void Open(TSensorArray& sensors) override;
    void Poll(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

} // namespace System::Sensors::Linux
