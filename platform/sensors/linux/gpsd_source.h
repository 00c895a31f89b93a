// Location sensors from gpsd, the GPS service daemon, spoken to in its JSON protocol on
// 127.0.0.1:2947.
//
// Each device gpsd lists is one TCustomLocationSensor of type GPS, named by its driver (once
// gpsd knows it) and path, with the UniqueId "gpsd:<device path>", reporting Latitude,
// Longitude, ErrorRadius, Altitude (above mean sea level), Speed, TrueHeading and
// MagneticHeading. Open waits at most 200 ms for the connection and 200 ms for gpsd's
// device list, however much the peer sends meanwhile; a gpsd that is absent, stuck or talking
// nonsense gives no sensor and no error. A peer that lists more than Gpsd::MaxDevices devices
// is no gpsd: it is hung up on and lists none.
//
// While on, the source keeps gpsd's watch connection and follows devices as gpsd opens and
// closes them. Poll never waits: it reads what has already arrived, for at most a few
// milliseconds, and connects with a non-blocking connect that it starts at most once a second
// and completes at a later Poll. When gpsd hangs up on a watch that had lasted (as it does on
// a client that reads too slowly), or the watch falls a megabyte behind, the watch is renewed
// at once and the devices stay listed until gpsd lists them anew, for at most two seconds;
// when gpsd has gone (nothing accepts the connection), its devices go at that Poll, and a gpsd
// that starts later is found within a second or so. A watch that floods the source from its
// start is hung up on, and tried again a second later.
//
// A reading asks gpsd for the device's latest fix on a connection of its own, and waits, at
// most 1.2 s after connecting, until gpsd has reported each field the sensor reports, or no
// fix: no fix or no such field gives NoData, no answer at all TimedOut, and a gpsd that is gone
// DeviceGone. That one report serves the reads of the sensor's other properties for a second,
// each property once, so that reading them all (a `show`, a scrape) costs one connection and
// at most one wait, however many fields the fix lacks. A latitude outside ±90°, a longitude
// outside ±180°, a negative error radius or a heading outside 0–360° is Invalid. Positions are
// handed to the caller only: never logged, and the report that holds them is dropped once
// each property has been read from it, or by the first read after its second.
#pragma once

#include "../backend.h"
#include "gpsd_connection.h"

#include <memory>

namespace System::Sensors::Linux {

class TGpsdSource final : public TSensorSource {
public:
    explicit TGpsdSource(TGpsdConnector connect = {});
    ~TGpsdSource() override;

    [[nodiscard]] std::string_view Name() const noexcept override { return "gpsd"; }
    void Open(TSensorArray& sensors) override;
    void Poll(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

} // namespace System::Sensors::Linux
