// Platforms without a sensor backend: the framework has no manager to offer.
#include "../backend.h"

namespace System::Sensors {

std::vector<std::unique_ptr<TSensorSource>> CreatePlatformSources()
{
    return {};
}

} // namespace System::Sensors
