// The four commands of the window, written once for every front end.
#pragma once

#include "line_list.h"

#include "platform/sensors/sensors.h"

#include <span>
#include <string_view>

namespace sensorscope {

// Twenty U+00B7 MIDDLE DOT characters: the line that ends each block of the kind listing.
inline constexpr std::string_view SeparatorLine
    = "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7"
      "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7";

// "Activate" and "Deactivate": switch the process-wide manager on or off, unconditionally.
void ActivateSensorManager();
void DeactivateSensorManager();

// "Props.": clears `lines`, switches the manager on where it is off, then lists each kind of
// the kind table with the names of its properties.
void ListSensorKinds(gui::TLineList& lines);
// The same over another table of kinds.
void ListSensorKinds(
    gui::TLineList& lines, std::span<const System::Sensors::TSensorClass* const> kinds);

// "Categ.": clears `lines`, then lists each category with the sensors the manager knows in it.
// Does not switch the manager on.
void ListSensorCategories(gui::TLineList& lines);

} // namespace sensorscope
