# Location: gpsd over its JSON protocol (nlohmann-json) and GeoClue2 over sd-bus (libsystemd).
# Included from CMakeLists.txt beside it.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(SENSORSCOPE_LOCATION_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_sources(sensorscope_sensors PRIVATE gpsd_connection.cpp gpsd_connection.h gpsd_protocol.cpp
  gpsd_protocol.h gpsd_source.cpp gpsd_source.h geoclue_source.cpp sd_bus_handles.h
  geoclue_source.h)
target_link_libraries(sensorscope_sensors PRIVATE nlohmann_json::nlohmann_json
  PkgConfig::SENSORSCOPE_LOCATION_SYSTEMD)
