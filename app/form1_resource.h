// The stored layout of the main form.
#pragma once

#include "platform/gui/form_resource.h"

namespace sensorscope {

extern const gui::TFormResource Form1Resource;

} // namespace sensorscope
