# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix flavour, because std::thread, std::mutex and std::jthread need its threading model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLOWMERE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLOWMERE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLOWMERE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLOWMERE_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW sysroot, never this machine's /usr/include; programs
# (npm, the host compiler for build tools) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TALLOWMERE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: libgcc, libstdc++ and winpthread linked in, so no DLL lies beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
