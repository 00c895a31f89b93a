# Tests of the hwmon source on fake machines (umockdev); included from tests/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SENSORSCOPE_UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
find_program(SENSORSCOPE_UMOCKDEV_RUN umockdev-run REQUIRED)
find_program(SENSORSCOPE_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
set(SENSORSCOPE_DEVICES ${CMAKE_CURRENT_LIST_DIR}/../devices)

# umockdev preloads its library ahead of the sanitizer runtime.
set(SENSORSCOPE_UMOCKDEV_ENV "ASAN_OPTIONS=string_append::verify_asan_link_order=0")

add_executable(hwmon_machine_test ${CMAKE_CURRENT_LIST_DIR}/hwmon_machine_test.cpp)
target_link_libraries(hwmon_machine_test PRIVATE sensorscope_commands sensorscope_sensors
  GTest::gtest_main sensorscope_warnings)
target_compile_definitions(hwmon_machine_test PRIVATE SENSORSCOPE_DEVICES="${SENSORSCOPE_DEVICES}")
foreach(machine desktop-superio awkward-hwmon)
  add_test(NAME hwmon_machine.${machine}
    COMMAND ${SENSORSCOPE_UMOCKDEV_RUN} -d ${SENSORSCOPE_DEVICES}/${machine}.umockdev --
      $<TARGET_FILE:hwmon_machine_test>)
  set_tests_properties(hwmon_machine.${machine} PROPERTIES
    ENVIRONMENT SENSORSCOPE_MACHINE=${machine}
    ENVIRONMENT_MODIFICATION ${SENSORSCOPE_UMOCKDEV_ENV})
endforeach()

add_executable(hwmon_source_test ${CMAKE_CURRENT_LIST_DIR}/hwmon_source_test.cpp)
target_link_libraries(hwmon_source_test PRIVATE sensorscope_sensors PkgConfig::SENSORSCOPE_UMOCKDEV
  GTest::gtest_main sensorscope_warnings)
add_test(NAME hwmon_source COMMAND ${SENSORSCOPE_UMOCKDEV_WRAPPER} $<TARGET_FILE:hwmon_source_test>)
set_tests_properties(hwmon_source PROPERTIES ENVIRONMENT_MODIFICATION ${SENSORSCOPE_UMOCKDEV_ENV})

# Each value file opened once a pass, and the same files as lm-sensors' `sensors`.
find_program(SENSORSCOPE_STRACE strace)
find_program(SENSORSCOPE_SENSORS_PROGRAM sensors)
if(SENSORSCOPE_STRACE AND SENSORSCOPE_SENSORS_PROGRAM AND TARGET sensorscope-cli)
  add_test(NAME hwmon_machine.reads-once
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/reads_once.sh $<TARGET_FILE:sensorscope-cli>
      ${SENSORSCOPE_DEVICES}/desktop-superio.umockdev)
  # LeakSanitizer does not run under ptrace.
  set_tests_properties(hwmon_machine.reads-once PROPERTIES TIMEOUT 120
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::verify_asan_link_order=0:detect_leaks=0")
endif()
