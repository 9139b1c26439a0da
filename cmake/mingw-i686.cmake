# Cross build for 32-bit Windows with mingw-w64 (posix thread model), tests
# run under Wine. The libraries Debian has no cross package of come from
# scripts/build-win32-deps, whose prefix is found the same way here:
# $TARVOLEN_WIN32_DEPS, else <cache>/tarvolen/win32-deps/current.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "")

if(NOT DEFINED TARVOLEN_WIN32_DEPS)
  if(DEFINED ENV{TARVOLEN_WIN32_DEPS} AND NOT "$ENV{TARVOLEN_WIN32_DEPS}" STREQUAL "")
    set(_deps "$ENV{TARVOLEN_WIN32_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_deps "$ENV{XDG_CACHE_HOME}/tarvolen/win32-deps/current")
  else()
    set(_deps "$ENV{HOME}/.cache/tarvolen/win32-deps/current")
  endif()
  set(TARVOLEN_WIN32_DEPS "${_deps}" CACHE PATH
      "Prefix of the cross-built bzip2 and libcrypto (scripts/build-win32-deps)")
endif()
if(NOT EXISTS "${TARVOLEN_WIN32_DEPS}/.complete")
  message(FATAL_ERROR "No win32 dependencies in ${TARVOLEN_WIN32_DEPS}: "
                      "run scripts/build-win32-deps (or scripts/install-deps)")
endif()
# The cache's versioned folder, so that a rebuilt cache is noticed.
get_filename_component(TARVOLEN_WIN32_DEPS_REAL "${TARVOLEN_WIN32_DEPS}" REALPATH)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} "${TARVOLEN_WIN32_DEPS_REAL}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries only: the launcher is one self-contained executable.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
# FindOpenSSL, extended by the system libraries a static libcrypto needs.
list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/mingw")

# Test programs run under Wine, in a prefix of the build's own.
get_filename_component(_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(TARVOLEN_WINE_RUN "${_source}/tests/support/wine-run")
set(TARVOLEN_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${TARVOLEN_WINE_RUN};--prefix;${TARVOLEN_WINE_PREFIX}")
