# Checks one build setting with the rules the configure step applies
# (Settings.cmake, Branding.cmake), without configuring a build:
#
#   cmake -DNAME=TARVOLEN_... -DVALUE=... -DPLATFORM=linux|win32
#         -DWORK_DIR=DIR -P cmake/CheckSetting.cmake
#
# Every other setting keeps its default. Exit code 0 when the value is taken;
# otherwise CMake's error, whose message names what is wrong. Writes only
# below WORK_DIR (the generated settings header).
cmake_minimum_required(VERSION 3.25)

set(CMAKE_BINARY_DIR "${WORK_DIR}")
set(PROJECT_VERSION 1)  # the default of TARVOLEN_PACKAGE_VERSION
if(PLATFORM STREQUAL "win32")
  set(WIN32 1)
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR "${CMAKE_HOST_SYSTEM_PROCESSOR}")
endif()
set(${NAME} "${VALUE}")
include(${CMAKE_CURRENT_LIST_DIR}/Settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Branding.cmake)
