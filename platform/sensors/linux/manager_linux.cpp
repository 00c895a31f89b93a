// The Linux sensor manager: its discovery sources, in the order their sensors are listed.
#include "../backend.h"
#include "geoclue_source.h"
#include "gpsd_source.h"
#include "hwmon_source.h"
#include "sources.h"

namespace System::Sensors {

// Builds a new list on each call and hands its ownership to the caller. Five entries share one
// udev class and differ only in the unit passed in; the other three have classes of their own.
std::vector<std::unique_ptr<TSensorSource>> CreatePlatformSources()
{
    using namespace Linux;
    std::vector<std::unique_ptr<TSensorSource>> sources;
    sources.push_back(std::make_unique<TUdevSensorSource>(IioSourceUnit));
    sources.push_back(std::make_unique<THwmonSource>());
    sources.push_back(std::make_unique<TUdevSensorSource>(ThermalSourceUnit));
    sources.push_back(std::make_unique<TUdevSensorSource>(InputSourceUnit));
    // This unit looks for a hwmon child in the supply's own directory, so skipping quantities
    // hwmon lists does not rely on the order here.
    sources.push_back(std::make_unique<TUdevSensorSource>(PowerSupplySourceUnit));
    sources.push_back(std::make_unique<TUdevSensorSource>(PowercapSourceUnit));
    sources.push_back(std::make_unique<TUdevSensorSource>(HidSourceUnit));
    sources.push_back(std::make_unique<TGpsdSource>());
    sources.push_back(std::make_unique<TGeoClueSource>());
    return sources;
}

} // namespace System::Sensors
