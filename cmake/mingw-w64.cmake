# Cross build for 64-bit Windows with Debian's mingw-w64, win32 threads model: the program
# uses the system's threads (src/base/threads_win32.cpp) and carries no threading library.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${triple}-g++-win32)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# LLVM's linker: its collection of unused sections leaves out about 30 KB of code and
# unwind tables that GNU ld keeps. g++ runs it for -fuse-ld=lld under GNU ld's path with
# ".lld" added, which scripts/bootstrap links to ld.lld; without that name it would fall
# back to GNU ld without a word.
set(cross_lld /usr/bin/${triple}-ld.lld)
if(NOT EXISTS ${cross_lld})
  message(FATAL_ERROR "${cross_lld} is missing: scripts/bootstrap links it to ld.lld")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")

# Link zlib statically: the exe must not need zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest runs the Windows programs through Wine (scripts/wine-start starts again one that
# Wine failed to start at all); scripts/test provides the prefix and display.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-start)
