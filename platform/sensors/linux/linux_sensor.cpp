#include "linux_sensor.h"

#include "sysfs.h"

#include <array>
#include <cerrno>

namespace System::Sensors::Linux {

namespace {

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
    return CreateKindSensor(category, std::move(init));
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
