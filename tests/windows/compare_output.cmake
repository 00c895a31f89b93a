# Runs COMMAND (a list) twice, with standard output into a pipe and into a file, and checks that
# both outputs are byte for byte the file EXPECTED.
separate_arguments(command UNIX_COMMAND "${COMMAND}")
file(READ "${EXPECTED}" expected HEX)

execute_process(COMMAND ${command} OUTPUT_VARIABLE piped RESULT_VARIABLE piped_result)
if(NOT piped_result EQUAL 0)
  message(FATAL_ERROR "exit code ${piped_result} with standard output to a pipe")
endif()
string(HEX "${piped}" piped_hex)
if(NOT piped_hex STREQUAL expected)
  file(WRITE "${WORK}.pipe" "${piped}")
  message(FATAL_ERROR "standard output to a pipe differs from ${EXPECTED}: see ${WORK}.pipe")
endif()

execute_process(COMMAND ${command} OUTPUT_FILE "${WORK}.file" RESULT_VARIABLE file_result)
if(NOT file_result EQUAL 0)
  message(FATAL_ERROR "exit code ${file_result} with standard output to a file")
endif()
file(READ "${WORK}.file" written HEX)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "standard output to a file differs from ${EXPECTED}: see ${WORK}.file")
endif()
message(STATUS "2 passed, 0 failed")
