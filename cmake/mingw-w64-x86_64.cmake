# Cross-builds the core, tq4710k-cli.exe and the core unit tests for 64-bit Windows with
# Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the POSIX thread model, for std::thread).
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs link statically (libgcc, libstdc++, winpthread): an .exe runs without DLLs
# beside it. Tests run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TQ_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TQ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 7 and later (GetFinalPathNameByHandleW, CancelIoEx); UTF-16 at every Windows call;
# gmtime_r and localtime_r, which MinGW-w64 offers under the POSIX name.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                        NOMINMAX _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

find_program(TQ_WINE NAMES wine)
if(TQ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TQ_WINE})
endif()

# pkg-config answers for the target only: the host's Linux libraries are no use here.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${TQ_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Header-only libraries of the host that the build uses as they are (CLI11, cmake/CLI11.cmake):
# found here, outside CMAKE_FIND_ROOT_PATH, and copied into the build tree.
set(TQ_HOST_INCLUDE_DIR /usr/include)
