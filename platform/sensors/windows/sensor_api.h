// The Windows Sensor API headers, in the order they need each other.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <propidl.h>
#include <wtypes.h>

#include <sensorsapi.h>

#include <sensors.h>
