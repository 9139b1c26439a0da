# The Windows launcher's version resource and application manifest, made
# from the branding settings (cmake/Branding.cmake); the dialog's download
# line from TARVOLEN_TRANSFER_LINE (cmake/Settings.cmake).
#
# The numeric version fields are the package version's leading digits: its
# dot-separated numbers before anything else (2.1~rc1 gives 2.1.0.0), a
# number of more than four digits split into fours from the left, so that
# a date stays readable and fits the 16-bit fields (20081214 gives
# 2008.1214.0.0); at most four fields, missing ones 0.

include(${CMAKE_CURRENT_LIST_DIR}/VersionOrder.cmake)

# The maintainer's name without the address: the company of the version
# resource and the installer's publisher.
string(REGEX REPLACE " <[^>]*>$" "" TARVOLEN_MAINTAINER_NAME
       "${TARVOLEN_MAINTAINER}")

function(tarvolen_version_fields version out_commas out_dots)
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" _numbers "${version}")
  string(REPLACE "." ";" _numbers "${_numbers}")
  set(_fields "")
  foreach(_number IN LISTS _numbers)
    while(NOT _number STREQUAL "")
      string(SUBSTRING "${_number}" 0 4 _part)
      string(LENGTH "${_number}" _length)
      if(_length GREATER 4)
        string(SUBSTRING "${_number}" 4 -1 _number)
      else()
        set(_number "")
      endif()
      math(EXPR _part "${_part}")  # no leading zeros
      list(APPEND _fields ${_part})
    endwhile()
  endforeach()
  list(LENGTH _fields _count)
  while(_count LESS 4)
    list(APPEND _fields 0)
    math(EXPR _count "${_count} + 1")
  endwhile()
  list(SUBLIST _fields 0 4 _fields)
  string(REPLACE ";" "," _commas "${_fields}")
  string(REPLACE ";" "." _dots "${_fields}")
  set(${out_commas} "${_commas}" PARENT_SCOPE)
  set(${out_dots} "${_dots}" PARENT_SCOPE)
endfunction()

# Adds the generated resources to `target` and tells its dialog whether it
# has the download line.
function(tarvolen_windows_resources target transfer_line_shown)
  tarvolen_version_fields("${TARVOLEN_PACKAGE_VERSION}"
                          TARVOLEN_VERSION_FIELDS TARVOLEN_VERSION_DOTS)
  set(_folder ${CMAKE_BINARY_DIR}/generated)
  set(TARVOLEN_MANIFEST_FILE ${_folder}/tarvolen-launcher.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/src/app/win32/launcher.manifest.in
                 ${TARVOLEN_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/src/app/win32/version.rc.in
                 ${_folder}/launcher_version.rc @ONLY)
  target_sources(${target} PRIVATE ${_folder}/launcher_version.rc)
  set_property(SOURCE ${_folder}/launcher_version.rc APPEND PROPERTY
               OBJECT_DEPENDS ${TARVOLEN_MANIFEST_FILE})
  target_compile_definitions(
    ${target} PRIVATE TARVOLEN_TRANSFER_LINE_SHOWN=${transfer_line_shown})
endfunction()

# The Windows launcher `target` from its sources, with or without the
# download line (1 or 0) and with the deployment settings of the object
# library `settings` (tarvolen_add_settings). The build's own is
# tarvolen-launcher; the end-to-end tests make others.
function(tarvolen_add_windows_launcher target transfer_line_shown settings)
  add_executable(${target} WIN32
                 ${CMAKE_SOURCE_DIR}/src/app/win32/dialog_view.cc
                 ${CMAKE_SOURCE_DIR}/src/app/win32/holder_dialog.cc
                 ${CMAKE_SOURCE_DIR}/src/app/win32/launcher.rc
                 ${CMAKE_SOURCE_DIR}/src/app/win32/win_main.cc)
  tarvolen_windows_resources(${target} ${transfer_line_shown})
  target_link_libraries(${target} PRIVATE tarvolen_platform_code ${settings})
endfunction()
