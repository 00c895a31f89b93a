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
        TSdBus Functions;

        TLoaded()
        {
            TSdBus& f = Functions;
            Library.Bind(f.OpenSystem, "sd_bus_open_system");
            Library.Bind(f.SetMethodCallTimeout, "sd_bus_set_method_call_timeout");
            Library.Bind(f.CloseUnref, "sd_bus_close_unref");
            Library.Bind(f.Call, "sd_bus_call");
            Library.Bind(f.Process, "sd_bus_process");
            Library.Bind(f.Wait, "sd_bus_wait");
            Library.Bind(f.MatchSignal, "sd_bus_match_signal");
            Library.Bind(f.SlotUnref, "sd_bus_slot_unref");
            Library.Bind(f.ErrorFree, "sd_bus_error_free");
            Library.Bind(f.ErrorIsSet, "sd_bus_error_is_set");
            Library.Bind(f.MessageNewMethodCall, "sd_bus_message_new_method_call");
            Library.Bind(f.MessageSetAutoStart, "sd_bus_message_set_auto_start");
            Library.Bind(f.MessageAppend, "sd_bus_message_append");
            Library.Bind(f.MessageRead, "sd_bus_message_read");
            Library.Bind(f.MessageReadBasic, "sd_bus_message_read_basic");
            Library.Bind(f.MessageEnterContainer, "sd_bus_message_enter_container");
            Library.Bind(f.MessageExitContainer, "sd_bus_message_exit_container");
            Library.Bind(f.MessageSkip, "sd_bus_message_skip");
            Library.Bind(f.MessageUnref, "sd_bus_message_unref");
        }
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
