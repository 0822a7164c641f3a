# Cross-builds for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
#
# The posix-thread variant of the compilers is used: the C++ test programs get
# the full standard threading library. Everything is linked statically (C++
# runtime, libgcc, winpthread), so the built files import only Windows system
# DLLs and load on a plain Windows machine without any mingw runtime beside
# them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QK_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QK_MINGW_TRIPLE}-gcc-posix REQUIRED)
# Only the tests and the stand-in host are C++; the module-only build needs
# no C++ compiler.
find_program(CMAKE_CXX_COMPILER NAMES ${QK_MINGW_TRIPLE}-g++-posix)
find_program(CMAKE_RC_COMPILER NAMES ${QK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
