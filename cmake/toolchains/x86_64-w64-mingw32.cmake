# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-thread
# compilers, which give C++ its std::thread and std::mutex):
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake -DKNAR_JUCE_DIR=...
#
# The binaries carry their C and C++ runtimes (libgcc, libstdc++, winpthreads)
# inside: they import Windows' own DLLs only, so they run on a machine with
# nothing installed.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(knar_mingw_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${knar_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${knar_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${knar_mingw_triple}-windres)
set(CMAKE_AR ${knar_mingw_triple}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${knar_mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${knar_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows aligns the stack to 16 bytes only, and GCC assumes 32 for the
# 32-byte AVX values it spills there (GCC bug 54412): an aligned move to such a
# slot faults. The assembler turns every aligned vector move into its unaligned
# form, which costs nothing on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# The runtimes linked in statically.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Programs built for the build machine (JUCE's juceaide) are built by JUCE's
# own CMake with the native compilers; run the Windows ones under Wine.
find_program(KNAR_WINE_PROGRAM wine)
if(KNAR_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${KNAR_WINE_PROGRAM}")
endif()
