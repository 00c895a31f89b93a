#include "bus_call.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <string_view>

namespace System::Sensors::Linux {

namespace {
    TBusFailure failureOf(std::string_view name, int result) noexcept
    {
        if (name == SD_BUS_ERROR_ACCESS_DENIED || name == SD_BUS_ERROR_AUTH_FAILED
            || result == -EACCES || result == -EPERM)
            return TBusFailure::Denied;
        if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
            return TBusFailure::Gone;
        if (name == SD_BUS_ERROR_NO_REPLY || result == -ETIMEDOUT)
            return TBusFailure::NoReply;
        // sd-bus names a failure of its own by the errno ("System.Error.ECONNRESET").
        if (name.empty() || name.starts_with("System.Error."))
            return TBusFailure::Bus;
        return TBusFailure::Other;
    }
} // namespace

TBus OpenSystemBus(std::uint64_t timeoutUsec)
{
    const TSdBus* library = SystemBusLibrary();
    sd_bus* raw = nullptr;
    if (!library || library->OpenSystem(&raw) < 0)
        return nullptr;
    TBus bus(raw);
    if (SdBus().SetMethodCallTimeout(bus.get(), timeoutUsec) < 0)
        return nullptr;
    return bus;
}

TBusReply CallMethod(sd_bus* bus, const TBusMethod& method,
    const std::function<int(sd_bus_message*)>& append, TAutoStart autoStart,
    std::uint64_t timeoutUsec)
{
    TBusReply result;
    sd_bus_message* raw = nullptr;
    if (SdBus().MessageNewMethodCall(
            bus, &raw, method.Destination, method.Path, method.Interface, method.Member)
        < 0)
        return result;
    const TMessage request(raw);
    if (append && append(request.get()) < 0)
        return result;
    if (autoStart == TAutoStart::No && SdBus().MessageSetAutoStart(request.get(), 0) < 0)
        return result;
    TBusError error;
    sd_bus_message* reply = nullptr;
    result.Result = SdBus().Call(bus, request.get(), timeoutUsec, error.get(), &reply);
    result.Reply = TMessage(reply);
    if (result.Result >= 0) {
        result.Failure = TBusFailure::None;
        return result;
    }
    if (SdBus().ErrorIsSet(error.get())) {
        result.ErrorName = error.get()->name;
        if (error.get()->message != nullptr)
            result.ErrorMessage = error.get()->message;
    }
    result.Failure = failureOf(result.ErrorName, result.Result);
    return result;
}

} // namespace System::Sensors::Linux
