# Cross build for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix).
# The posix thread model gives std::thread and std::mutex, which the win32 model lacks.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DBG_PLATFORM_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BG_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BG_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, so an .exe or .dll runs without the toolchain's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets ctest run the Windows executables here.
find_program(BG_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(BG_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BG_WINE})
endif()
