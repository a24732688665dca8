# Cross-building for 64-bit Windows with Debian's mingw-w64 (the -posix compilers: C++ threads),
# against the static Tcl/Tk that scripts/build-win-tcltk.sh builds. Programs built here run
# under wine (tests, GoogleTest's discovery).
#
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake [-DLUMIVANE_WIN_TCLTK=DIR]

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LUMIVANE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LUMIVANE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIVANE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIVANE_MINGW_HOST}-windres)

# Where the Tcl/Tk for Windows is; the same default as the script that builds it. Passed on to
# CMake's trial builds, which read this file again.
if(NOT LUMIVANE_WIN_TCLTK)
  if(DEFINED ENV{LUMIVANE_WIN_TCLTK})
    set(LUMIVANE_WIN_TCLTK "$ENV{LUMIVANE_WIN_TCLTK}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(LUMIVANE_WIN_TCLTK "$ENV{XDG_CACHE_HOME}/lumivane/win-tcltk-8.6.13")
  else()
    set(LUMIVANE_WIN_TCLTK "$ENV{HOME}/.cache/lumivane/win-tcltk-8.6.13")
  endif()
endif()
set(LUMIVANE_WIN_TCLTK "${LUMIVANE_WIN_TCLTK}" CACHE PATH "Tcl/Tk built for Windows (scripts/build-win-tcltk.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVANE_WIN_TCLTK)

# Libraries and headers from the mingw sysroot and the Tcl/Tk prefix only, never the host's;
# programs (wine, windres) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVANE_MINGW_HOST} ${LUMIVANE_WIN_TCLTK})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
