// One bounded method call to a system service over sd-bus, for every client of one (GeoClue,
// UPower): the reply, or how the call failed, in kinds each client puts in its own words.
#pragma once

#include "sd_bus_handles.h"

#include <cstdint>
#include <functional>
#include <string>

namespace System::Sensors::Linux {

// The system bus, every call on it (sd-bus' own too, such as Hello and AddMatch) bounded by
// `timeoutUsec`; none where there is no system bus or no libsystemd.
TBus OpenSystemBus(std::uint64_t timeoutUsec);

enum class TBusFailure : std::uint8_t {
    None,
    Unsent, // the call could not be made: no message, or its arguments not added
    Denied, // the bus' policy or the service refused the caller
    Gone, // no such service, or none running
    NoReply, // no answer within the timeout
    Bus, // the bus or the connection failed: no error name, or one of sd-bus' own errno names
    Other, // the service answered with another error: ErrorName
};

struct TBusReply {
    TBusFailure Failure = TBusFailure::Unsent;
    int Result = 0; // sd_bus_call's: a negative errno where it failed
    std::string ErrorName;
    std::string ErrorMessage;
    TMessage Reply;
    [[nodiscard]] bool Ok() const noexcept { return Failure == TBusFailure::None; }
};

// Whether a call may make the bus start the service it is addressed to.
enum class TAutoStart : bool { No, Yes };

struct TBusMethod {
    const char* Destination;
    const char* Path;
    const char* Interface;
    const char* Member;
};

// `append` adds the arguments; empty: none.
TBusReply CallMethod(sd_bus* bus, const TBusMethod& method,
    const std::function<int(sd_bus_message*)>& append, TAutoStart autoStart,
    std::uint64_t timeoutUsec);

} // namespace System::Sensors::Linux
