# sensorscope_soname(<var> <name> [<hint directory>...]): the soname ("libfoo.so.N") of the
# library `name`, for a program that opens it by that name at run time rather than linking it.
# The development file is a link to the library or, on Debian, a linker script naming it
# (libncursesw.so).
function(sensorscope_soname var name)
  find_library(SENSORSCOPE_${name}_LIBRARY NAMES ${name} REQUIRED HINTS ${ARGN})
  file(REAL_PATH "${SENSORSCOPE_${name}_LIBRARY}" file)
  get_filename_component(file_name "${file}" NAME)
  string(REGEX MATCH "^lib${name}\\.so\\.[0-9]+" soname "${file_name}")
  if(NOT soname)
    file(READ "${file}" script LIMIT 4096)
    string(REGEX MATCH "lib${name}\\.so\\.[0-9]+" soname "${script}")
  endif()
  if(NOT soname)
    message(FATAL_ERROR "no soname of lib${name} in ${file}")
  endif()
  set(${var} "${soname}" PARENT_SCOPE)
endfunction()
