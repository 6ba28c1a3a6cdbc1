# Cross build for Windows with Debian's MinGW-w64 compilers.
# VELTROX_WINDOWS_ARCH picks the target: x86_64 (64-bit) or i686 (32-bit,
# "Win32"). The posix thread model is preferred: its C++ runtime has the
# full thread library; the runtime is linked statically into the DLL, so the
# thread model leaves no DLL to ship beside it.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELTROX_WINDOWS_ARCH)
  set(VELTROX_WINDOWS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VELTROX_WINDOWS_ARCH})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTROX_WINDOWS_ARCH)

set(VELTROX_MINGW_TRIPLE ${VELTROX_WINDOWS_ARCH}-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VELTROX_MINGW_TRIPLE}-gcc-posix ${VELTROX_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELTROX_MINGW_TRIPLE}-g++-posix ${VELTROX_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELTROX_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTROX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The 32-bit build computes in SSE2 registers like the 64-bit one and the
# Linux build, not in the x87 unit's 80 bits, so that its results files
# carry the same numbers.
if(VELTROX_WINDOWS_ARCH STREQUAL "i686")
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()
