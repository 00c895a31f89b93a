# The header-only libraries of the build machine (CLI11, nlohmann-json) for a cross build.
# Only their own directories are exposed, through links in the build tree: /usr/include as a
# whole would put the build machine's C library headers in front of the target's.
# find_package(CLI11) and find_package(nlohmann_json) then find the targets defined here.
set(_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(_host_configs ${CMAKE_BINARY_DIR}/host-configs)
file(MAKE_DIRECTORY ${_host_headers})

function(sensorscope_host_header_library package target subdir)
  if(NOT EXISTS /usr/include/${subdir} OR TARGET ${target})
    return()
  endif()
  file(CREATE_LINK /usr/include/${subdir} ${_host_headers}/${subdir} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
  file(WRITE ${_host_configs}/${package}/${package}Config.cmake
    "# Defined by the top-level build as ${target}.\nset(${package}_FOUND TRUE)\n")
  # The package's own version file, so that version requests are answered as on the host.
  foreach(dir /usr/share/cmake/${package} /usr/lib/cmake/${package})
    if(EXISTS ${dir}/${package}ConfigVersion.cmake)
      file(COPY ${dir}/${package}ConfigVersion.cmake DESTINATION ${_host_configs}/${package})
      break()
    endif()
  endforeach()
  set(${package}_DIR ${_host_configs}/${package} CACHE PATH "" FORCE)
endfunction()

sensorscope_host_header_library(CLI11 CLI11::CLI11 CLI)
sensorscope_host_header_library(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
