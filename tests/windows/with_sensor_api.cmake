# Runs compare_output.cmake (COMMAND, EXPECTED, WORK) with the fake Sensor API server SERVER
# registered in the Wine prefix as the Sensor API, then removes it again. Wine has no Sensor API
# of its own, and the command-line tool, like the window, needs one to switch the manager on.
set(key "HKCR\\CLSID\\{77A1C827-FCD2-4689-8915-9D613CC5FA3E}")
execute_process(COMMAND ${EMULATOR} winepath -w ${SERVER} OUTPUT_VARIABLE server
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND ${EMULATOR} reg add "${key}\\InprocServer32" /ve /d "${server}" /f /reg:32
  OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${EMULATOR} reg add "${key}\\InprocServer32" /v ThreadingModel /d Apartment
  /f /reg:32 OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${COMMAND}" -DEXPECTED=${EXPECTED} -DWORK=${WORK}
  -P ${CMAKE_CURRENT_LIST_DIR}/compare_output.cmake RESULT_VARIABLE result)
execute_process(COMMAND ${EMULATOR} reg delete "${key}" /f /reg:32 OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "failed with the fake Sensor API registered")
endif()
