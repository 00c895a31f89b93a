# Installs the build into an empty root and validates what a desktop would find there.
#   cmake -DBINARY_DIR=<build> -DROOT=<scratch dir> -DAPPSTREAMCLI=<path>
#         -DDESKTOP_FILE_VALIDATE=<path> -DAPP_ID=<id> -P check_installed_tree.cmake

file(REMOVE_RECURSE "${ROOT}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${ROOT}
  ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix /usr
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

set(expected
  usr/bin/sensorscope
  usr/share/applications/${APP_ID}.desktop
  usr/share/metainfo/${APP_ID}.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
  usr/share/man/man1/sensorscope.1
  usr/share/sensorscope/prometheus/sensorscope-alerts.yml)
if(EXISTS "${ROOT}/usr/bin/sensorscope-cli")
  list(APPEND expected usr/share/man/man1/sensorscope-cli.1)
endif()
set(missing "")
foreach(path IN LISTS expected)
  if(NOT EXISTS "${ROOT}/${path}")
    list(APPEND missing "/${path}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "cmake --install did not install\n  ${missing}")
endif()

execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${ROOT}/usr/share/applications/${APP_ID}.desktop"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --explain "${ROOT}"
  COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${ROOT}")
