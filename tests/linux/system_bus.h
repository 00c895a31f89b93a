// What tests ask of the system bus (DBUS_SYSTEM_BUS_ADDRESS) about its services.
#pragma once

#include <systemd/sd-bus.h>

namespace sensorscope::testing {

// Whether some connection owns `name` on the system bus now; false where there is no bus.
inline bool SystemBusNameHasOwner(const char* name)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return false;
    sd_bus_error error {}; // SD_BUS_ERROR_NULL
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s", name)
        >= 0)
        sd_bus_message_read_basic(reply, 'b', &owned);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

} // namespace sensorscope::testing
