// What a form of the program sees of the Qt backend.
#pragma once

#include "application.h"
#include "controls.h"
#include "form.h"

namespace sensorscope::gui {

// The sender an event handler receives.
using TObject = QObject;

} // namespace sensorscope::gui
