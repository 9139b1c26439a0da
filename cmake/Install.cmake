# Installing and packaging. Included last, once every target exists.
#
# POSIX: `cmake --install` puts the launcher and the publisher in bin/, their
# manual pages, the desktop entry and the icon (16, 32 and 48 pixels, in the
# hicolor theme) under share/; `cpack -G DEB` makes a Debian package of it.
# Windows: a zip of the launcher and its README (`cpack -G ZIP`).

set(CPACK_PACKAGE_NAME tarvolen-launcher)
set(CPACK_PACKAGE_VENDOR "Tarvolen")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvolen maintainers <maintainers@tarvolen.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Launcher and updater of the Ostrel game client")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip: the executable and its README (with Windows line ends) side by
  # side, in one folder.
  install(TARGETS tarvolen-launcher RUNTIME DESTINATION .)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/README.txt
                 ${CMAKE_BINARY_DIR}/share/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/share/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tarvolen-launcher-${PROJECT_VERSION}-win32)
  include(CPack)
  if(TARVOLEN_BUILD_TESTS)
    add_test(NAME install
             COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-zip
                     ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
  endif()
  return()
endif()

include(GNUInstallDirs)
install(TARGETS tarvolen-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tarvolen-publish)
  install(TARGETS tarvolen-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages, compressed as Debian installs them.
find_program(TARVOLEN_GZIP gzip REQUIRED)
set(_manuals "")
foreach(_page tarvolen-launcher.1 tarvolen-publish.1)
  set(_copy ${CMAKE_BINARY_DIR}/share/man/${_page})
  set(_compressed ${_copy}.gz)
  add_custom_command(
    OUTPUT ${_compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/man/${_page}
            ${_copy}
    COMMAND ${TARVOLEN_GZIP} -9 -n -f ${_copy}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${_page}
    VERBATIM)
  list(APPEND _manuals ${_compressed})
endforeach()
install(FILES ${_manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/data/tarvolen-launcher.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon in the theme's sizes, exported from the Windows icon file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icons "")
foreach(_size 16 32 48)
  set(_folder ${CMAKE_BINARY_DIR}/share/icons/${_size}x${_size})
  set(_icon ${_folder}/tarvolen-launcher.png)
  add_custom_command(
    OUTPUT ${_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_folder}
    COMMAND Python3::Interpreter
            ${CMAKE_SOURCE_DIR}/data/icons/export_icon.py png
            ${TARVOLEN_ICON_FILE} ${_size} ${_icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/export_icon.py ${TARVOLEN_ICON_FILE}
    VERBATIM)
  list(APPEND _icons ${_icon})
  install(FILES ${_icon} DESTINATION
          ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
add_custom_target(tarvolen_share ALL DEPENDS ${_manuals} ${_icons})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The launcher shows a small progress window, fetches the game maker's command\n\
file over HTTP, brings every listed update archive up to date (checksummed,\n\
encrypted, compressed), unpacks it into the game folder and starts the game\n\
client. tarvolen-publish makes the archives the download servers hold.")
include(CPack)

if(TARVOLEN_BUILD_TESTS)
  add_test(NAME install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-install
                   ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
endif()
