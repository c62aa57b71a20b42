# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threading flavour, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNOLT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNOLT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNOLT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNOLT_MINGW_TRIPLE}-windres)

# The libraries Debian has no MinGW build of are built into this prefix by
# scripts/build-win-deps; the rest come from MinGW's own sysroot.
if(NOT VARNOLT_WIN_PREFIX)
  set(VARNOLT_WIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-win/deps/prefix")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VARNOLT_MINGW_TRIPLE} ${VARNOLT_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Test programs built for Windows run through Wine (ctest and try_run alike).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
