#include "linux_sensor.h"

#include "sysfs.h"

#include <array>
#include <cerrno>

namespace System::Sensors::Linux {

namespace {
    using TFactory = std::shared_ptr<TCustomSensor> (*)(TSensorInit);

    template <class Kind> std::shared_ptr<TCustomSensor> make(TSensorInit init)
    {
        return std::make_shared<Kind>(std::move(init));
    }

    // In the order of TSensorCategory.
    constexpr std::array<TFactory, SensorCategoryCount> factories {
        &make<TCustomLocationSensor>,
        &make<TCustomEnvironmentalSensor>,
        &make<TCustomMotionSensor>,
        &make<TCustomOrientationSensor>,
        &make<TCustomMechanicalSensor>,
        &make<TCustomElectricalSensor>,
        &make<TCustomBiometricSensor>,
        &make<TCustomLightSensor>,
        &make<TCustomScannerSensor>,
    };

    struct ErrnoStatus {
        int Error;
        TReadStatus Status;
    };
    constexpr std::array<ErrnoStatus, 7> errnoStatuses { {
        { ENOENT, TReadStatus::DeviceGone },
        { ENODEV, TReadStatus::DeviceGone },
        { EACCES, TReadStatus::PermissionDenied },
        { EPERM, TReadStatus::PermissionDenied },
        { EAGAIN, TReadStatus::NoData },
        { EBUSY, TReadStatus::NoData },
        { ENODATA, TReadStatus::NoData },
    } };
} // namespace

std::shared_ptr<TCustomSensor> NewKindSensor(TSensorCategory category, TSensorInit init)
{
    return factories.at(static_cast<std::size_t>(category))(std::move(init));
}

TReadStatus StatusOfErrno(int error) noexcept
{
    for (const ErrnoStatus& row : errnoStatuses) {
        if (row.Error == error)
            return row.Status;
    }
    return TReadStatus::Unavailable;
}

TReading ReadNumber(const std::string& path)
{
    const TSysfsText text = ReadAttribute(path);
    if (!text.Ok())
        return { StatusOfErrno(text.Error), 0.0 };
    TReading reading { TReadStatus::Ok, 0.0 };
    if (!ParseNumber(text.Value, reading.Value))
        return {};
    return reading;
}

} // namespace System::Sensors::Linux
