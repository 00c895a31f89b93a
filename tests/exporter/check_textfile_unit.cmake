# The textfile mode's systemd units: the service rated by `systemd-analyze security
# --offline=yes` at most 2.0, and the service and its timer passed by `systemd-analyze verify`,
# the service running the sensorscope-cli of this build.
get_filename_component(dir ${CMAKE_CURRENT_BINARY_DIR}/textfile-unit ABSOLUTE)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
# Under the names they are installed as.
file(READ ${UNIT} service)
string(REPLACE "/usr/bin/sensorscope-cli" "${CLI}" service "${service}")
file(WRITE ${dir}/sensorscope-textfile.service "${service}")
configure_file(${TIMER} ${dir}/sensorscope-textfile.timer COPYONLY)
execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=yes --no-pager
    ${dir}/sensorscope-textfile.service
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCH "Overall exposure level for sensorscope-textfile.service: ([0-9.]+) ([A-Z]+)"
  found "${out}")
if(NOT found)
  message(FATAL_ERROR "systemd-analyze (exit ${rc}) gave no rating:\n${out}\n${err}")
endif()
set(level ${CMAKE_MATCH_1})
set(word ${CMAKE_MATCH_2})
if(level GREATER 2.0 OR NOT word STREQUAL "OK")
  message(FATAL_ERROR "the unit's exposure is ${level} ${word}, above 2.0 OK:\n${out}")
endif()
message(STATUS "exposure ${level} ${word}")
# The manual is the package's to install: not looked for here.
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${dir}/sensorscope-textfile.timer
    ${dir}/sensorscope-textfile.service
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify (exit ${rc}) finds fault with the units:\n${out}${err}")
endif()
message(STATUS "systemd-analyze verify passes the service and its timer")
