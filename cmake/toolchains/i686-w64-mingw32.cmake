# Cross-compiles sensorscope for 32-bit Windows with Debian's mingw-w64 (i686).
# The executables link the C and C++ run-times statically: they need no DLL beyond Windows' own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SENSORSCOPE_MINGW_TRIPLET i686-w64-mingw32)
# The posix thread model gives std::mutex and std::thread; the win32 one of GCC 12 does not.
find_program(CMAKE_CXX_COMPILER NAMES ${SENSORSCOPE_MINGW_TRIPLET}-g++-posix ${SENSORSCOPE_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${SENSORSCOPE_MINGW_TRIPLET}-gcc-posix ${SENSORSCOPE_MINGW_TRIPLET}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${SENSORSCOPE_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SENSORSCOPE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets ctest run the Windows test programs on this machine.
find_program(SENSORSCOPE_WINE NAMES wine)
if(SENSORSCOPE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SENSORSCOPE_WINE})
endif()
