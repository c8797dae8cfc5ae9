# Cross-builds the project for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: the POSIX-threads variant, whose C++ library
# has std::thread and std::mutex).
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DKTRQ4_MINGW_DEPS=build-win/deps/prefix
#
# KTRQ4_MINGW_DEPS is the folder that libpng and libjpeg were installed into
# for MinGW (scripts/lib/mingw-image-libs.sh builds them; Debian ships neither
# for MinGW). scripts/build-windows.sh does all of it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KTRQ4_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KTRQ4_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KTRQ4_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KTRQ4_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot (zlib from
# libz-mingw-w64-dev) and the folder of the image libraries; programs that
# the build runs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KTRQ4_MINGW_TRIPLET})
if(KTRQ4_MINGW_DEPS)
    get_filename_component(KTRQ4_MINGW_DEPS "${KTRQ4_MINGW_DEPS}" ABSOLUTE)
    list(APPEND CMAKE_FIND_ROOT_PATH ${KTRQ4_MINGW_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine runs the Windows programs (the tests) under Wine.
find_program(KTRQ4_WINE NAMES wine64 wine)
if(KTRQ4_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KTRQ4_WINE})
endif()
