// Platforms without a sensor backend: the framework has no manager to offer.
#include "../backend.h"

namespace System::Sensors {

std::unique_ptr<TSensorManager> CreatePlatformSensorManager()
{
    return nullptr;
}

} // namespace System::Sensors
