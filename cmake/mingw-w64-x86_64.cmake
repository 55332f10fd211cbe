# Cross-building for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<prefix of the Windows builds of the libraries>
#
# Programs are linked statically (the C and C++ runtimes and winpthreads
# included), so an executable imports only DLLs that Windows ships. Tests and
# helper programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORINDEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUORINDEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORINDEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORINDEL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUORINDEL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORINDEL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the target's root and the given prefix
# only; programs (code generators) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUORINDEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the prefix's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT}")

find_program(QUORINDEL_WINE wine)
if(QUORINDEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORINDEL_WINE})
endif()
