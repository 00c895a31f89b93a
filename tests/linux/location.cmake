# Tests of the location sources against a real gpsd (gpsfake) and stand-in services; included
# from tests/CMakeLists.txt. Each runs in a network namespace of its own (netns-run.sh), so
# that all of them can own 127.0.0.1:2947 at once.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENSORSCOPE_TEST_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
set(SENSORSCOPE_NETNS_RUN ${CMAKE_CURRENT_LIST_DIR}/netns-run.sh)

add_executable(gpsd_tests ${CMAKE_CURRENT_LIST_DIR}/gpsd_test.cpp)
target_link_libraries(gpsd_tests PRIVATE sensorscope_commands sensorscope_sensors
  GTest::gtest_main sensorscope_warnings)
target_compile_definitions(gpsd_tests PRIVATE SENSORSCOPE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data")
set_target_properties(gpsd_tests PROPERTIES CROSSCOMPILING_EMULATOR ${SENSORSCOPE_NETNS_RUN})
gtest_discover_tests(gpsd_tests DISCOVERY_MODE PRE_TEST)

add_executable(geoclue_tests ${CMAKE_CURRENT_LIST_DIR}/geoclue_test.cpp)
target_link_libraries(geoclue_tests PRIVATE sensorscope_commands sensorscope_sensors
  PkgConfig::SENSORSCOPE_TEST_SYSTEMD GTest::gtest_main sensorscope_warnings)
target_compile_definitions(geoclue_tests PRIVATE SENSORSCOPE_TEST_SOURCE="${CMAKE_CURRENT_LIST_DIR}")
set_target_properties(geoclue_tests PROPERTIES CROSSCOMPILING_EMULATOR ${SENSORSCOPE_NETNS_RUN})
gtest_discover_tests(geoclue_tests DISCOVERY_MODE PRE_TEST)

if(SENSORSCOPE_BUILD_GUI)
  qt_add_executable(gps_window_test ${CMAKE_CURRENT_LIST_DIR}/gps_window_test.cpp)
  set_target_properties(gps_window_test PROPERTIES AUTOMOC ON WIN32_EXECUTABLE OFF MACOSX_BUNDLE OFF)
  target_link_libraries(gps_window_test PRIVATE sensorscope_app Qt6::Test sensorscope_warnings)
  target_compile_definitions(gps_window_test PRIVATE SENSORSCOPE_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data")
  add_test(NAME gui.gps_window COMMAND ${SENSORSCOPE_NETNS_RUN} $<TARGET_FILE:gps_window_test>)
  set_tests_properties(gui.gps_window PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    SKIP_RETURN_CODE 77)
endif()
