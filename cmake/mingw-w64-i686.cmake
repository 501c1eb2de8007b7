# Cross build for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686-posix); the
# programs are named …-32bit.exe. Its compiler unwinds with DWARF-2 tables, which cannot cross from
# one statically linked module into another: nothing may throw across a DLL or out of a Win32 callback.
# The posix thread model gives std::thread and std::mutex, which the win32 model lacks.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DBG_PLATFORM_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BG_MINGW_TRIPLET i686-w64-mingw32)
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

