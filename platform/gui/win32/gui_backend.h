// What a form of the program sees of the Win32 backend.
#pragma once

#include "application.h"
#include "controls.h"
#include "form.h"
