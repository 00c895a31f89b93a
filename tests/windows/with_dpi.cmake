# Runs COMMAND (a list) with the Wine prefix's display set to DPI dots per inch, then sets it
# back to 96. Wine reads the setting when a process starts.
separate_arguments(command UNIX_COMMAND "${COMMAND}")
set(key "HKCU\\Control Panel\\Desktop")
execute_process(COMMAND ${EMULATOR} reg add ${key} /v LogPixels /t REG_DWORD /d ${DPI} /f
  OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${command} RESULT_VARIABLE result)
execute_process(COMMAND ${EMULATOR} reg add ${key} /v LogPixels /t REG_DWORD /d 96 /f
  OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "failed at ${DPI} DPI: ${result}")
endif()
