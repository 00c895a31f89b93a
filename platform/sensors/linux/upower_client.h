// What UPower, the desktop's power service on the system bus, says of the lid and the dock:
// the properties LidIsPresent, LidIsClosed and IsDocked of org.freedesktop.UPower, read with
// sd-bus for anyone, without root.
//
// UPower is asked only while it runs: a name without an owner is never started, and the call
// forbids auto-start as well. Each D-Bus call waits at most 500 ms, the bound the GeoClue source
// has; a service that does not answer in that time is not asked again by the same client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace System::Sensors::Linux {

// One look at UPower's properties, made when first needed and kept for the client's lifetime
// (one reading of a sensor), so that the switches of one device cost one call.
class TUpowerClient {
public:
    enum class TAnswer : std::uint8_t {
        Off, // the service says the switch is off: lid open, not docked
        On, // lid closed, docked
        NoSwitch, // the service knows the machine has no such switch (LidIsPresent false)
        NoAnswer, // nothing usable: see Why()
    };
    TAnswer Lid();
    TAnswer Dock();
    // Why the last answer was NoAnswer or NoSwitch, in words ("UPower is not running").
    [[nodiscard]] const std::string& Why() const noexcept { return why_; }

private:
    // A boolean property: its value, or nothing where UPower gave none or one of another type.
    struct TProperty {
        std::optional<bool> Value;
        bool Present = false; // named in UPower's answer
    };
    void fetch();
    TAnswer answer(const TProperty& property, const char* name);

    bool fetched_ = false;
    std::string failure_; // why UPower gave nothing at all
    TProperty lidIsPresent_;
    TProperty lidIsClosed_;
    TProperty isDocked_;
    std::string why_;
};

} // namespace System::Sensors::Linux
