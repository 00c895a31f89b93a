// Owning handles for sd-bus objects, shared by the clients of system services.
#pragma once

#include "sd_bus_library.h"

#include <memory>

namespace System::Sensors::Linux {

struct TBusClose {
    void operator()(sd_bus* bus) const noexcept { SdBus().CloseUnref(bus); }
};
using TBus = std::unique_ptr<sd_bus, TBusClose>;

struct TMessageUnref {
    void operator()(sd_bus_message* message) const noexcept { SdBus().MessageUnref(message); }
};
using TMessage = std::unique_ptr<sd_bus_message, TMessageUnref>;

struct TSlotUnref {
    void operator()(sd_bus_slot* slot) const noexcept { SdBus().SlotUnref(slot); }
};
using TSlot = std::unique_ptr<sd_bus_slot, TSlotUnref>;

// An sd_bus_error freed when it goes.
class TBusError {
public:
    TBusError() = default;
    ~TBusError()
    {
        // Nothing was set where the library never came to be opened.
        if (error_.name != nullptr || error_.message != nullptr)
            SdBus().ErrorFree(&error_);
    }
    TBusError(const TBusError&) = delete;
    TBusError& operator=(const TBusError&) = delete;
    sd_bus_error* get() noexcept { return &error_; }

private:
    sd_bus_error error_ {}; // SD_BUS_ERROR_NULL, which is a C compound literal
};

} // namespace System::Sensors::Linux
