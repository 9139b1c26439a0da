# The order of package versions for the Windows installer, which compares
# the version it installs with an earlier install's. Included by
# cmake/WindowsResources.cmake; as a script it prints one version's text:
#
#   cmake -DVERSION=2.1~rc1 -P cmake/VersionOrder.cmake

# `version` as a text of digits whose digit-by-digit order (a shorter text
# first where one is the other's start) is the order of Debian versions,
# for the installer's "is this newer" (data/windows/installer.nsi.in).
# The version is cut into alternating parts that are not digits and digits,
# as Debian compares it: each character of a part that is not digits
# becomes "0" for "~" (earlier than anything, even the part's end), "2"
# and its three-digit code for a letter, "3" and its code for anything
# else; the part ends with "1". A digits part becomes the count of its
# digits without leading zeros (two digits), then those digits. The text
# ends with a "1", the end of the empty part that follows.
function(tarvolen_version_order version out)
  set(_order "")
  set(_rest "${version}")
  while(NOT _rest STREQUAL "")
    string(REGEX MATCH "^[^0-9]+" _letters "${_rest}")
    string(LENGTH "${_letters}" _length)
    string(SUBSTRING "${_rest}" ${_length} -1 _rest)
    if(_length GREATER 0)
      math(EXPR _last "${_length} - 1")
      foreach(_at RANGE ${_last})
        string(SUBSTRING "${_letters}" ${_at} 1 _char)
        string(HEX "${_char}" _hex)
        math(EXPR _code "0x${_hex}")
        if(_code LESS 100)
          set(_code "0${_code}")
        endif()
        if(_char STREQUAL "~")
          string(APPEND _order "0")
        elseif(_char MATCHES "[A-Za-z]")
          string(APPEND _order "2${_code}")
        else()
          string(APPEND _order "3${_code}")
        endif()
      endforeach()
    endif()
    string(APPEND _order "1")
    string(REGEX MATCH "^[0-9]+" _digits "${_rest}")
    string(LENGTH "${_digits}" _length)
    string(SUBSTRING "${_rest}" ${_length} -1 _rest)
    if(_digits MATCHES "^0*$")
      set(_digits "")
    else()
      string(REGEX REPLACE "^0+" "" _digits "${_digits}")
    endif()
    string(LENGTH "${_digits}" _length)
    if(_length LESS 10)
      set(_length "0${_length}")
    endif()
    string(APPEND _order "${_length}${_digits}")
  endwhile()
  set(${out} "${_order}1" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tarvolen_version_order("${VERSION}" _order)
  message("${_order}")
endif()
