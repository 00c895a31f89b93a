# hwmon through libsensors (which ships no pkg-config file), with a udev monitor for hotplug.
# Included from CMakeLists.txt beside it.
find_library(SENSORSCOPE_LIBSENSORS sensors REQUIRED)
find_path(SENSORSCOPE_LIBSENSORS_INCLUDE sensors/sensors.h REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENSORSCOPE_HWMON_UDEV REQUIRED IMPORTED_TARGET libudev)
target_sources(sensorscope_sensors PRIVATE hwmon_mapping.cpp hwmon_mapping.h hwmon_source.cpp
  hwmon_source.h hwmon_raw.cpp hwmon_raw.h)
target_include_directories(sensorscope_sensors PRIVATE ${SENSORSCOPE_LIBSENSORS_INCLUDE})
target_link_libraries(sensorscope_sensors PRIVATE ${SENSORSCOPE_LIBSENSORS}
  PkgConfig::SENSORSCOPE_HWMON_UDEV)
