# Deployment settings: cache variables baked into the binary. No
# configuration file is read at run time. tarvolen_configure_settings writes
# them as one generated header of constants, tarvolen_settings.h; one object
# file per launcher, compiled from src/util/deployment_settings.cc with that
# header, is all of the launcher that depends on them, so launchers of other
# settings (the end-to-end tests' variants) share the rest of the build.

if(WIN32)
  set(_default_client "ostrelc.exe")
  set(_default_os "Win32")
elseif(APPLE)
  set(_default_client "ostrelc")
  set(_default_os "OSX")
else()
  set(_default_client "ostrelc")
  set(_default_os "${CMAKE_SYSTEM_NAME}")
endif()

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _processor)
if(_processor MATCHES "^(i[3-6]86|x86)$")
  set(_default_arch "x86")
elseif(_processor MATCHES "^(x86_64|amd64)$")
  set(_default_arch "x86_64")
elseif(_processor MATCHES "^(aarch64|arm64)$")
  set(_default_arch "arm64")
else()
  set(_default_arch "${_processor}")
endif()

set(TARVOLEN_WEB_HOSTS
    "update1.tarvolen.example;update2.tarvolen.example;update3.tarvolen.example"
    CACHE STRING "Web hosts of the main command file: 1 to 3, host or host:port")
set(TARVOLEN_FALLBACK_WEB_SERVER "192.0.2.10"
    CACHE STRING "Web server used when no web host resolves: IPv4[:port]")
set(TARVOLEN_FALLBACK_GAME_SERVER "192.0.2.20"
    CACHE STRING "Game server of the fallback client arguments: IPv4")
set(TARVOLEN_DEFAULT_CLIENT "${_default_client}"
    CACHE STRING "Client executable of the fallback launch")
set(TARVOLEN_OS_NAME "${_default_os}"
    CACHE STRING "Operating system name in command-file keywords")
set(TARVOLEN_ARCH_NAME "${_default_arch}"
    CACHE STRING "Architecture name in command-file keywords")
set(TARVOLEN_PUBLIC_KEYS ""
    CACHE STRING "Ed25519 public keys that sign tarvolen.manifest: none, one, or two for a rotation; 64 hex digits each, as tarvolen-publish keygen prints them")
set(TARVOLEN_SITE_NAME ""
    CACHE STRING "With public keys: the site a manifest must be signed for (tarvolen-publish sign --site); empty takes any")

set(TARVOLEN_INSTALL_MODE "classic"
    CACHE STRING "How archives are installed: classic (every archive unpacked on every start) or incremental (what is in place is kept)")
set_property(CACHE TARVOLEN_INSTALL_MODE PROPERTY STRINGS classic incremental)

# The Windows dialog's download line (bytes, speed, time left), one static
# text below the problem lines in a dialog grown for it. The POSIX front ends
# always show that line; off keeps the Windows dialog exactly its template.
set(TARVOLEN_TRANSFER_LINE "off"
    CACHE STRING "The download line in the Windows dialog: off (the dialog of the template) or on")
set_property(CACHE TARVOLEN_TRANSFER_LINE PROPERTY STRINGS off on)
if(TARVOLEN_TRANSFER_LINE STREQUAL "on")
  set(TARVOLEN_TRANSFER_LINE_SHOWN 1)
elseif(TARVOLEN_TRANSFER_LINE STREQUAL "off")
  set(TARVOLEN_TRANSFER_LINE_SHOWN 0)
else()
  message(FATAL_ERROR "TARVOLEN_TRANSFER_LINE takes off or on, not '${TARVOLEN_TRANSFER_LINE}'")
endif()

# "host" or "host:port" -> {"host", port}
function(_tarvolen_host_initializer spec out)
  if(spec MATCHES "^([^:]+):([0-9]+)$")
    string(LENGTH "${CMAKE_MATCH_2}" _digits)
    if(_digits GREATER 5 OR CMAKE_MATCH_2 GREATER 65535)
      message(FATAL_ERROR "Not a port (0 to 65535) in '${spec}'")
    endif()
    set(${out} "\"${CMAKE_MATCH_1}\", ${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(spec MATCHES "^[^:]+$")
    set(${out} "\"${spec}\", 80" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "Not a host or host:port: '${spec}'")
  endif()
endfunction()

# "KEY;KEY" (64 hex digits each) -> the initializer of kPublicKeys and the
# count of keys. Also used for builds with keys of their own.
function(tarvolen_public_keys_initializer keys out_init out_count)
  list(LENGTH keys _count)
  if(_count GREATER 2)
    message(FATAL_ERROR "TARVOLEN_PUBLIC_KEYS takes at most 2 keys, not ${_count}")
  endif()
  set(_init "")
  foreach(_key IN LISTS keys)
    string(TOLOWER "${_key}" _key)
    if(NOT _key MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "Not a public key of 64 hex digits: '${_key}'")
    endif()
    string(LENGTH "${_key}" _length)
    if(NOT _length EQUAL 64)
      message(FATAL_ERROR "Not a public key of 64 hex digits: '${_key}'")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " _bytes "${_key}")
    string(APPEND _init "{${_bytes}}, ")
  endforeach()
  set(${out_init} "${_init}" PARENT_SCOPE)
  set(${out_count} ${_count} PARENT_SCOPE)
endfunction()

# Checks the deployment settings as the TARVOLEN_* variables of the caller's
# scope hold them (the cache's, or a variant's set in a function) and writes
# them to `folder`/tarvolen_settings.h.
function(tarvolen_configure_settings folder)
  if(NOT TARVOLEN_SITE_NAME STREQUAL "" AND
     NOT TARVOLEN_SITE_NAME MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "TARVOLEN_SITE_NAME takes A-Z a-z 0-9 . _ - and begins with a letter or digit: '${TARVOLEN_SITE_NAME}'")
  endif()
  string(LENGTH "${TARVOLEN_SITE_NAME}" _site_length)
  if(_site_length GREATER 255)
    message(FATAL_ERROR "TARVOLEN_SITE_NAME is longer than 255 characters")
  endif()
  if(TARVOLEN_INSTALL_MODE STREQUAL "classic")
    set(TARVOLEN_INSTALL_INCREMENTAL false)
  elseif(TARVOLEN_INSTALL_MODE STREQUAL "incremental")
    set(TARVOLEN_INSTALL_INCREMENTAL true)
  else()
    message(FATAL_ERROR "TARVOLEN_INSTALL_MODE takes classic or incremental, not '${TARVOLEN_INSTALL_MODE}'")
  endif()

  list(LENGTH TARVOLEN_WEB_HOSTS _count)
  if(_count LESS 1 OR _count GREATER 3)
    message(FATAL_ERROR "TARVOLEN_WEB_HOSTS takes 1 to 3 entries, not ${_count}")
  endif()
  set(TARVOLEN_WEB_HOSTS_INIT "")
  foreach(_host IN LISTS TARVOLEN_WEB_HOSTS)
    _tarvolen_host_initializer("${_host}" _init)
    string(APPEND TARVOLEN_WEB_HOSTS_INIT "{${_init}}, ")
  endforeach()

  set(_ipv4 "[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")
  if(NOT TARVOLEN_FALLBACK_WEB_SERVER MATCHES "^${_ipv4}(:[0-9]+)?$")
    message(FATAL_ERROR "TARVOLEN_FALLBACK_WEB_SERVER must be IPv4[:port]")
  endif()
  _tarvolen_host_initializer("${TARVOLEN_FALLBACK_WEB_SERVER}"
                             TARVOLEN_FALLBACK_WEB_SERVER_INIT)
  if(NOT TARVOLEN_FALLBACK_GAME_SERVER MATCHES "^${_ipv4}$")
    message(FATAL_ERROR "TARVOLEN_FALLBACK_GAME_SERVER must be IPv4")
  endif()
  foreach(_name TARVOLEN_DEFAULT_CLIENT TARVOLEN_OS_NAME TARVOLEN_ARCH_NAME)
    if("${${_name}}" MATCHES "[\"\\\\]")
      message(FATAL_ERROR "${_name} must not hold quotes or backslashes")
    endif()
  endforeach()
  tarvolen_public_keys_initializer("${TARVOLEN_PUBLIC_KEYS}"
                                   TARVOLEN_PUBLIC_KEYS_INIT
                                   TARVOLEN_PUBLIC_KEY_COUNT)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/settings.h.in
                 ${folder}/tarvolen_settings.h @ONLY)
endfunction()
tarvolen_configure_settings(${CMAKE_BINARY_DIR}/generated)
