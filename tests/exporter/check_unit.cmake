# A packaged service and its companion unit (a socket or a timer): the service rated by
# `systemd-analyze security --offline=yes` at most 2.0, and both passed by `systemd-analyze
# verify`, the service running the program of this build.
#   NAME       the units' installed name (sensorscope-exporter)
#   SERVICE    the service file; INSTALLED the program it names (/usr/bin/sensorscope-exporter)
#   PROGRAM    this build's program, put in its place
#   COMPANION  the socket or timer file, installed as NAME.<its suffix>
get_filename_component(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}-unit ABSOLUTE)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
# Under the names they are installed as.
file(READ ${SERVICE} service)
string(REPLACE "${INSTALLED}" "${PROGRAM}" service "${service}")
file(WRITE ${dir}/${NAME}.service "${service}")
get_filename_component(kind ${COMPANION} LAST_EXT)
configure_file(${COMPANION} ${dir}/${NAME}${kind} COPYONLY)
execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=yes --no-pager
    ${dir}/${NAME}.service
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX MATCH "Overall exposure level for ${NAME}.service: ([0-9.]+) ([A-Z]+)"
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
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${dir}/${NAME}${kind}
    ${dir}/${NAME}.service
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify (exit ${rc}) finds fault with the units:\n${out}${err}")
endif()
string(SUBSTRING ${kind} 1 -1 companion)
message(STATUS "systemd-analyze verify passes the service and its ${companion}")
