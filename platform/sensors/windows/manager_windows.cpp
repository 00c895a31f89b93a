// The Windows sensor manager: the Windows Sensor API as its one source.
#include "../backend.h"
#include "sensor_api_source.h"

namespace System::Sensors {

std::vector<std::unique_ptr<TSensorSource>> CreatePlatformSources()
{
    std::vector<std::unique_ptr<TSensorSource>> sources;
    sources.push_back(std::make_unique<Windows::TSensorApiSource>());
    return sources;
}

} // namespace System::Sensors
