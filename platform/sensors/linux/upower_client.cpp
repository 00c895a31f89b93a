#include "upower_client.h"

#include "bus_call.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

namespace System::Sensors::Linux {

namespace {
    constexpr std::uint64_t CallTimeoutUsec = 500'000;
    constexpr const char* Service = "org.freedesktop.UPower";
    constexpr const char* Path = "/org/freedesktop/UPower";
    constexpr const char* Interface = "org.freedesktop.UPower";

    // Words for a call that failed.
    std::string failureText(const TBusReply& reply)
    {
        switch (reply.Failure) {
        case TBusFailure::Denied:
            return "the system bus denies access to UPower";
        case TBusFailure::Gone:
            return "UPower is not running";
        case TBusFailure::NoReply:
            return "UPower did not answer in time";
        case TBusFailure::Bus:
            return "no answer from the system bus: "
                + std::error_code(-reply.Result, std::generic_category()).message();
        case TBusFailure::Other:
            return "UPower gave no answer: " + reply.ErrorName;
        case TBusFailure::None:
        case TBusFailure::Unsent:
            break;
        }
        return "UPower gave no answer";
    }

    // One method call with auto-start forbidden and the bounded timeout; the reply, or why not.
    TMessage call(sd_bus* bus, const char* destination, const char* path, const char* interface,
        const char* member, const char* argument, std::string& failure)
    {
        TBusReply reply = CallMethod(
            bus, { destination, path, interface, member },
            [argument](sd_bus_message* m) { return SdBus().MessageAppend(m, "s", argument); },
            TAutoStart::No, CallTimeoutUsec);
        if (!reply.Ok()) {
            failure = failureText(reply);
            return nullptr;
        }
        return std::move(reply.Reply);
    }

    bool serviceRunning(sd_bus* bus, std::string& failure)
    {
        const TMessage reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", Service, failure);
        if (!reply)
            return false;
        int owned = 0;
        if (SdBus().MessageReadBasic(reply.get(), 'b', &owned) <= 0) {
            failure = "the system bus gave no answer";
            return false;
        }
        if (owned == 0)
            failure = "UPower is not running";
        return owned != 0;
    }
} // namespace

void TUpowerClient::fetch()
{
    fetched_ = true;
    const TBus bus = OpenSystemBus(CallTimeoutUsec);
    if (!bus) {
        failure_ = "no system bus";
        return;
    }
    if (!serviceRunning(bus.get(), failure_))
        return;
    const TMessage reply = call(
        bus.get(), Service, Path, "org.freedesktop.DBus.Properties", "GetAll", Interface, failure_);
    if (!reply)
        return;
    sd_bus_message* m = reply.get();
    if (SdBus().MessageEnterContainer(m, 'a', "{sv}") <= 0) {
        failure_ = "UPower answered with something else than properties";
        return;
    }
    const std::pair<std::string_view, TProperty*> wanted[] = {
        { "LidIsPresent", &lidIsPresent_ },
        { "LidIsClosed", &lidIsClosed_ },
        { "IsDocked", &isDocked_ },
    };
    while (SdBus().MessageEnterContainer(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (SdBus().MessageReadBasic(m, 's', &name) <= 0 || name == nullptr)
            break;
        TProperty* property = nullptr;
        for (const auto& [key, target] : wanted) {
            if (key == name)
                property = target;
        }
        if (property != nullptr) {
            property->Present = true;
            int value = 0;
            if (SdBus().MessageEnterContainer(m, 'v', "b") > 0) {
                if (SdBus().MessageReadBasic(m, 'b', &value) > 0)
                    property->Value = value != 0;
                SdBus().MessageExitContainer(m);
            } else if (SdBus().MessageSkip(m, "v") < 0) {
                break;
            }
        } else if (SdBus().MessageSkip(m, "v") < 0) {
            break;
        }
        if (SdBus().MessageExitContainer(m) < 0)
            break;
    }
}

TUpowerClient::TAnswer TUpowerClient::answer(const TProperty& property, const char* name)
{
    if (!failure_.empty()) {
        why_ = failure_;
        return TAnswer::NoAnswer;
    }
    if (!property.Value) {
        why_ = std::string("UPower ")
                   .append(property.Present ? "gave " : "has no ")
                   .append(name)
                   .append(property.Present ? " of another type than boolean" : "");
        return TAnswer::NoAnswer;
    }
    return *property.Value ? TAnswer::On : TAnswer::Off;
}

TUpowerClient::TAnswer TUpowerClient::Lid()
{
    if (!fetched_)
        fetch();
    const TAnswer present = answer(lidIsPresent_, "LidIsPresent");
    if (present == TAnswer::NoAnswer)
        return present;
    if (present == TAnswer::Off) {
        why_ = "UPower knows of no lid";
        return TAnswer::NoSwitch;
    }
    return answer(lidIsClosed_, "LidIsClosed");
}

TUpowerClient::TAnswer TUpowerClient::Dock()
{
    if (!fetched_)
        fetch();
    return answer(isDocked_, "IsDocked");
}

} // namespace System::Sensors::Linux
