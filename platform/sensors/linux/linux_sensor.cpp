/*
 * Turns errno values and sysfs text into readings that carry a status and, on failure, a reason.
 * ReadNumber joins the pieces: a failed read goes to FailedRead, which takes its status from
 * StatusOfErrno, and text that was read goes to NumberFromText. The functions keep no state
 * between calls.
 */
#include "linux_sensor.h"

#include "sysfs.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace System::Sensors::Linux {

namespace {

    struct ErrnoStatus {
        int Error;
        TReadStatus Status;
    };
    // EIO, EBUSY, EAGAIN and ETIMEDOUT say the read failed this time, not that the device
    // has no value for it: they are Unavailable with every errno not listed.
    constexpr std::array<ErrnoStatus, 6> errnoStatuses { {
        { ENOENT, TReadStatus::DeviceGone },
        { ENODEV, TReadStatus::DeviceGone },
        { ENXIO, TReadStatus::DeviceGone },
        { EACCES, TReadStatus::PermissionDenied },
        { EPERM, TReadStatus::PermissionDenied },
        { ENODATA, TReadStatus::NoData },
    } };
} // namespace

TReadStatus StatusOfErrno(int error) noexcept
{
    for (const ErrnoStatus& row : errnoStatuses) {
        if (row.Error == error)
            return row.Status;
    }
    return TReadStatus::Unavailable;
}

TReading FailedRead(const std::string& path, int error)
{
    // Only the last path component enters the reason: EACCES on ".../temp1_input" gives
    // "temp1_input: " and the system's error text.
    const std::size_t slash = path.rfind('/');
    std::string reason = slash == std::string::npos ? path : path.substr(slash + 1);
    reason.append(": ");
    // EFBIG gets its own wording; having no row in errnoStatuses, its status is still Unavailable.
    if (error == EFBIG)
        reason.append("larger than ")
            .append(std::to_string(MaxAttributeSize / 1024))
            .append(" KiB");
    else
        reason.append(std::strerror(error));
    return TReading::Failed(StatusOfErrno(error), std::move(reason));
}

std::string QuoteDeviceText(std::string_view text)
{
    constexpr std::size_t longest = 40;
    std::string quote = "\"";
    // The cut counts bytes and may split a multibyte character, so it has to come before
    // MakeValidUtf8. A text of 41 bytes keeps 40 and ends in "...".
    quote.append(MakeValidUtf8(text.substr(0, longest)));
    quote.append(text.size() > longest ? "...\"" : "\"");
    return quote;
}

std::string ReasonNumber(double value)
{
    std::array<char, 32> text {};
    std::snprintf(text.data(), text.size(), "%.6g", value);
    return text.data();
}

TReading NumberFromText(std::string_view text)
{
    double value = 0.0;
    if (!ParseNumber(text, value))
        return TReading::Failed(TReadStatus::Unavailable, QuoteDeviceText(text) + " is no number");
    return TReading::Number(value);
}

TReading ReadNumber(const std::string& path)
{
    const TSysfsText text = ReadAttribute(path);
    if (!text.Ok())
        return FailedRead(path, text.Error);
    return NumberFromText(text.Value);
}

std::string ReadLimitName(
    const std::string& path, const std::string& key, std::string_view missing, TReading& into)
{
    const TSysfsText name = ReadAttribute(path);
    if (name.Ok() && !name.Value.empty())
        return MakeValidUtf8(name.Value);
    // An empty name and a failed read both return an empty string; only this entry tells them
    // apart. The status and value of `into` stay as they were.
    into.LimitErrors.push_back(
        { key, name.Ok() ? std::string(missing) : FailedRead(path, name.Error).Reason });
    return {};
}

} // namespace System::Sensors::Linux
