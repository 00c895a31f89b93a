# Switch states beyond the event node: UPower over sd-bus (libsystemd) and the kernel's
# world-readable files. Included from CMakeLists.txt beside it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENSORSCOPE_SWITCHES_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_sources(sensorscope_sensors PRIVATE switch_fallback.cpp switch_fallback.h
  upower_client.cpp upower_client.h sd_bus_handles.h)
target_link_libraries(sensorscope_sensors PRIVATE PkgConfig::SENSORSCOPE_SWITCHES_SYSTEMD)
