// The Windows sensor manager: the Windows Sensor API as its one source.
#include "../backend.h"
#include "sensor_api_source.h"

namespace System::Sensors {

std::unique_ptr<TSensorManager> CreatePlatformSensorManager()
{
    std::vector<std::unique_ptr<TSensorSource>> sources;
    sources.push_back(std::make_unique<Windows::TSensorApiSource>());
    return std::make_unique<TSensorManager>(std::move(sources));
}

} // namespace System::Sensors
