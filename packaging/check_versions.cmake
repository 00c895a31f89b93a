# Checks that every place that states the version agrees with project(VERSION).
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=<top of the tree> -DAPP_ID=<id> [-DCLI=<sensorscope-cli>] -P check_versions.cmake

set(mismatches "")

# check(WHAT FOUND): FOUND is the version that WHAT states, empty when none was found.
function(check what found)
  if(found STREQUAL "")
    set(mismatches "${mismatches}\n  ${what}: states no version" PARENT_SCOPE)
  elseif(NOT found STREQUAL VERSION)
    set(mismatches "${mismatches}\n  ${what}: ${found}" PARENT_SCOPE)
  else()
    message(STATUS "${what}: ${found}")
  endif()
endfunction()

# AppStream lists releases newest first.
file(READ "${SOURCE_DIR}/packaging/${APP_ID}.metainfo.xml" metainfo)
string(REGEX MATCH "<release [^>]*version=\"([^\"]*)\"" _ "${metainfo}")
check("newest release in the metainfo" "${CMAKE_MATCH_1}")

# The upstream part of a Debian version: no epoch, no Debian revision.
file(STRINGS "${SOURCE_DIR}/debian/changelog" changelog LIMIT_COUNT 1)
string(REGEX MATCH "^[a-z0-9.+-]+ \\(([0-9]+:)?([^) ]+)\\)" _ "${changelog}")
string(REGEX REPLACE "-[^-]*$" "" debian_upstream "${CMAKE_MATCH_2}")
check("newest entry of debian/changelog" "${debian_upstream}")

file(STRINGS "${SOURCE_DIR}/packaging/man/sensorscope.1" th REGEX "^\\.TH " LIMIT_COUNT 1)
string(REGEX MATCH "\"sensorscope ([^\"]*)\"" _ "${th}")
check("sensorscope(1)" "${CMAKE_MATCH_1}")

if(EXISTS "${SOURCE_DIR}/packaging/man/sensorscope-cli.1")
  file(STRINGS "${SOURCE_DIR}/packaging/man/sensorscope-cli.1" th REGEX "^\\.TH " LIMIT_COUNT 1)
  string(REGEX MATCH "\"sensorscope ([^\"]*)\"" _ "${th}")
  check("sensorscope-cli(1)" "${CMAKE_MATCH_1}")
endif()

if(CLI STREQUAL "")
  message(STATUS "sensorscope-cli --version: not checked, sensorscope-cli is not part of this build")
else()
  execute_process(COMMAND "${CLI}" --version OUTPUT_VARIABLE cli_out RESULT_VARIABLE cli_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT cli_rc EQUAL 0)
    set(mismatches "${mismatches}\n  sensorscope-cli --version: exited with ${cli_rc}")
  elseif(cli_out MATCHES "^sensorscope-cli ([^\n]*)$")
    check("sensorscope-cli --version" "${CMAKE_MATCH_1}")
  else()
    set(mismatches "${mismatches}\n  sensorscope-cli --version: printed \"${cli_out}\", not \"sensorscope-cli <version>\"")
  endif()
endif()

if(NOT mismatches STREQUAL "")
  message(FATAL_ERROR "the project's version is ${VERSION}, but${mismatches}")
endif()
