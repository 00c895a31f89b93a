// The Linux sensor manager: its discovery sources, in the order their sensors are listed.
#include "../backend.h"
#include "geoclue_source.h"
#include "gpsd_source.h"
#include "hwmon_source.h"

namespace System::Sensors {

std::unique_ptr<TSensorManager> CreatePlatformSensorManager()
{
    std::vector<std::unique_ptr<TSensorSource>> sources;
    sources.push_back(std::make_unique<Linux::THwmonSource>());
    sources.push_back(std::make_unique<Linux::TGpsdSource>());
    sources.push_back(std::make_unique<Linux::TGeoClueSource>());
    return std::make_unique<TSensorManager>(std::move(sources));
}

} // namespace System::Sensors
