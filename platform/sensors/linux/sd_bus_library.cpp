#include "sd_bus_library.h"

#include "platform/os/runtime_library.h"

#include <unistd.h>

#include <cstdlib>

namespace System::Sensors::Linux {

namespace {
    // Where sd-bus connects when the environment names no system bus.
    constexpr const char* DefaultSystemBusSocket = "/run/dbus/system_bus_socket";

    bool systemBusNamed()
    {
        const char* address = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
        return (address != nullptr && *address != '\0')
            || ::access(DefaultSystemBusSocket, F_OK) == 0;
    }

    struct TLoaded {
        sensorscope::os::TRuntimeLibrary Library { SENSORSCOPE_SYSTEMD_SONAME };
        TSdBus Functions {
            .OpenSystem = Library.Symbol("sd_bus_open_system"),
            .SetMethodCallTimeout = Library.Symbol("sd_bus_set_method_call_timeout"),
            .CloseUnref = Library.Symbol("sd_bus_close_unref"),
            .Call = Library.Symbol("sd_bus_call"),
            .Process = Library.Symbol("sd_bus_process"),
            .Wait = Library.Symbol("sd_bus_wait"),
            .MatchSignal = Library.Symbol("sd_bus_match_signal"),
            .SlotUnref = Library.Symbol("sd_bus_slot_unref"),
            .ErrorFree = Library.Symbol("sd_bus_error_free"),
            .ErrorIsSet = Library.Symbol("sd_bus_error_is_set"),
            .MessageNewMethodCall = Library.Symbol("sd_bus_message_new_method_call"),
            .MessageSetAutoStart = Library.Symbol("sd_bus_message_set_auto_start"),
            .MessageAppend = Library.Symbol("sd_bus_message_append"),
            .MessageRead = Library.Symbol("sd_bus_message_read"),
            .MessageReadBasic = Library.Symbol("sd_bus_message_read_basic"),
            .MessageEnterContainer = Library.Symbol("sd_bus_message_enter_container"),
            .MessageExitContainer = Library.Symbol("sd_bus_message_exit_container"),
            .MessageSkip = Library.Symbol("sd_bus_message_skip"),
            .MessageUnref = Library.Symbol("sd_bus_message_unref"),
        };
    };

    const TLoaded& loaded()
    {
        static const TLoaded library;
        return library;
    }
} // namespace

const TSdBus* SystemBusLibrary()
{
    if (!systemBusNamed())
        return nullptr;
    const TLoaded& library = loaded();
    return library.Library.Complete() ? &library.Functions : nullptr;
}

const TSdBus& SdBus()
{
    return loaded().Functions;
}

} // namespace System::Sensors::Linux
