// sd-bus, opened at run time when a client first reaches for the system bus instead of linked:
// a command that needs no bus, or finds none, starts without libsystemd and the half dozen
// libraries it brings, which cost more to load and relocate than many a listing.
#pragma once

#include <systemd/sd-bus.h>

namespace System::Sensors::Linux {

struct TSdBus {
    decltype(&::sd_bus_open_system) OpenSystem = nullptr;
    decltype(&::sd_bus_set_method_call_timeout) SetMethodCallTimeout = nullptr;
    decltype(&::sd_bus_close_unref) CloseUnref = nullptr;
    decltype(&::sd_bus_call) Call = nullptr;
    decltype(&::sd_bus_process) Process = nullptr;
    decltype(&::sd_bus_wait) Wait = nullptr;
    decltype(&::sd_bus_match_signal) MatchSignal = nullptr;
    decltype(&::sd_bus_slot_unref) SlotUnref = nullptr;
    decltype(&::sd_bus_error_free) ErrorFree = nullptr;
    decltype(&::sd_bus_error_is_set) ErrorIsSet = nullptr;
    decltype(&::sd_bus_message_new_method_call) MessageNewMethodCall = nullptr;
    decltype(&::sd_bus_message_set_auto_start) MessageSetAutoStart = nullptr;
    decltype(&::sd_bus_message_append) MessageAppend = nullptr;
    decltype(&::sd_bus_message_read) MessageRead = nullptr;
    decltype(&::sd_bus_message_read_basic) MessageReadBasic = nullptr;
    decltype(&::sd_bus_message_enter_container) MessageEnterContainer = nullptr;
    decltype(&::sd_bus_message_exit_container) MessageExitContainer = nullptr;
    decltype(&::sd_bus_message_skip) MessageSkip = nullptr;
    decltype(&::sd_bus_message_unref) MessageUnref = nullptr;
};

// sd-bus where there is a system bus to connect to (DBUS_SYSTEM_BUS_ADDRESS names one, or
// the default socket exists) and libsystemd gives every function above; null otherwise,
// which the clients take as no system bus, as a failed connection.
const TSdBus* SystemBusLibrary();

// The library SystemBusLibrary() gave: only for objects made through it.
const TSdBus& SdBus();

} // namespace System::Sensors::Linux
