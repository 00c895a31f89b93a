// Switch states where the input device's event node cannot tell them, as for every user
// without read access to /dev/input: what the desktop's services and world-readable kernel
// files say of the same switch.
//
// After the event node (EVIOCGSW), each switch is asked of its sources in this order:
//
// | switch         | Source                            | read from                            |
// |----------------|-----------------------------------|--------------------------------------|
// | SW_LID         | UPower                            | LidIsPresent, LidIsClosed (booleans) |
// | SW_LID         | ACPI                              | /proc/acpi/button/lid/*/state        |
// | SW_DOCK        | UPower                            | IsDocked (boolean)                   |
// | SW_DOCK        | ACPI dock                         | /sys/devices/platform/dock.N/docked  |
// | SW_TABLET_MODE | thinkpad_acpi hotkey_tablet_mode  | /sys/devices/platform/thinkpad_acpi/ |
// | SW_TABLET_MODE | surface_aggregator_tabletsw state | /sys/bus/surface_aggregator/devices/ |
//
// UPower's properties are those of org.freedesktop.UPower on the system bus. The ACPI button
// driver writes "state:      open" or "closed". The ACPI dock driver's dock.N is a dock station
// where its `type` says dock_station; `docked` is 0 or 1 (kernel ABI sysfs-devices-platform-dock).
// thinkpad_acpi's hotkey_tablet_mode is 0 in normal mode, 1 in tablet mode (admin-guide
// laptops/thinkpad-acpi). surface_aggregator_tabletsw has the posture of a Surface's type cover
// (KIP, 01:0e:01:00:01: laptop and closed are not tablet mode; folded-canvas, folded-back and
// disconnected are) or of the device (POS, 01:26:01:00:01: laptop and closed are not; slate
// and tablet are), as that driver decides (kernel ABI sysfs-bus-surface_aggregator-tabletsw).
// All of them are world-readable.
//
// The first source that answers gives the reading, with its name as TReading::Source. These
// sources describe the machine, not one input device, so every switch of a kind shares them.
// Files go through the sysfs reader (and its fault injection); a word a file should not hold
// makes that source give nothing, never a guess. Other switches (jacks, rfkill, ...) have only
// their event node.
#pragma once

#include "platform/sensors/sensors.h"
#include "upower_client.h"

#include <string>

namespace System::Sensors::Linux {

// The switches of one reading: UPower is asked once however many switches are read.
class TSwitchFallback {
public:
    // The state of switch `code` (SW_LID, ...) from the first source that answers. Where none
    // does, `eventFailure` (what the event node gave), with the reason of each source that
    // was asked; for a switch without such sources, `eventFailure` as it is.
    TReading Read(unsigned code, const TReading& eventFailure);

private:
    TUpowerClient upower_;
};

// The switch's name after its SW_ code, in CamelCase (Lid, TabletMode, HeadphoneInsert, ...),
// or "Switch<code>" for a code without a name.
std::string SwitchName(unsigned code);

} // namespace System::Sensors::Linux
