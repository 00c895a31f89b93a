# A service unit of the package (NAME, installed as NAME.service), rated by `systemd-analyze
# security --offline=yes`: at most 2.0.
get_filename_component(dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}-unit ABSOLUTE)
file(MAKE_DIRECTORY ${dir})
# Under the name it is installed as.
configure_file(${UNIT} ${dir}/${NAME}.service COPYONLY)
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
