# Installing and packaging. Included last, once every target exists.
#
# POSIX: `cmake --install` puts the launcher and the publisher in bin/, their
# manual pages, the desktop entry and the icon (16, 32 and 48 pixels, in the
# hicolor theme) under share/; `cpack -G DEB` makes two Debian packages of
# it: the players' (TARVOLEN_PACKAGE_NAME: the launcher, its manual page, the
# desktop entry and the icons) and the game makers' (NAME-publisher: the
# publisher and its manual page), each with its changelog and copyright.
# The players' files are named after the package, so that the packages of
# two games install side by side: the launcher is bin/NAME, with NAME.1,
# NAME.desktop and the icon NAME.png, and the desktop entry starts it in the
# game folder ~/.local/share/NAME. The default package, tarvolen-launcher,
# keeps the game folder ~/.local/share/tarvolen.
# Windows: a zip of the launcher and its README (`cpack -G ZIP`), and the
# installer's script share/installer.nsi.
# The branding settings (cmake/Branding.cmake) name the packages and the
# game they are for.

set(CPACK_PACKAGE_NAME ${TARVOLEN_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Tarvolen")
set(CPACK_PACKAGE_VERSION ${TARVOLEN_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVOLEN_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip: the executable and its README (with Windows line ends) side by
  # side, in one folder.
  install(TARGETS tarvolen-launcher RUNTIME DESTINATION .)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/README.txt
                 ${CMAKE_BINARY_DIR}/share/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/share/README.txt DESTINATION .)
  # The installer's script, for makensis (scripts/release builds it).
  tarvolen_version_fields("${TARVOLEN_PACKAGE_VERSION}" _commas
                          TARVOLEN_VERSION_DOTS)
  tarvolen_version_order("${TARVOLEN_PACKAGE_VERSION}" TARVOLEN_VERSION_ORDER)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/installer.nsi.in
                 ${CMAKE_BINARY_DIR}/share/installer.nsi @ONLY)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${TARVOLEN_PACKAGE_NAME}-${TARVOLEN_PACKAGE_VERSION}-win32)
  include(CPack)
  if(TARVOLEN_BUILD_TESTS)
    add_test(NAME install
             COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-zip
                     ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND}
                     "${TARVOLEN_PACKAGE_NAME}" "${TARVOLEN_GAME_NAME}"
                     "${TARVOLEN_DEFAULT_CLIENT}")
    set_tests_properties(install PROPERTIES LABELS packages)
  endif()
  return()
endif()

include(GNUInstallDirs)
set(TARVOLEN_PUBLISHER_PACKAGE_NAME ${TARVOLEN_PACKAGE_NAME}-publisher)
set(TARVOLEN_PROGRAM_NAME ${TARVOLEN_PACKAGE_NAME})
# The default package keeps the names it always had; any other is named
# after itself, and its menu entry after its game.
if(TARVOLEN_PACKAGE_NAME STREQUAL "tarvolen-launcher")
  set(TARVOLEN_GAME_FOLDER "~/.local/share/tarvolen")
  set(TARVOLEN_MENU_NAME "Tarvolen Launcher")
else()
  set(TARVOLEN_GAME_FOLDER "~/.local/share/${TARVOLEN_PACKAGE_NAME}")
  set(TARVOLEN_MENU_NAME "${TARVOLEN_GAME_NAME}")
endif()
install(TARGETS tarvolen-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT launcher)
if(NOT TARVOLEN_PROGRAM_NAME STREQUAL "tarvolen-launcher")
  # Installed (and stripped, for the packages) under the target's name first.
  set(_bin "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
  install(CODE "file(RENAME \"${_bin}/tarvolen-launcher\" \"${_bin}/${TARVOLEN_PROGRAM_NAME}\")"
          COMPONENT launcher)
endif()
if(TARGET tarvolen-publish)
  install(TARGETS tarvolen-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT publisher)
endif()

# Manual pages and changelogs, compressed as Debian installs them.
find_program(TARVOLEN_GZIP gzip REQUIRED)
set(_compressed_files "")
function(_tarvolen_compressed source copy component destination)
  set(_compressed ${copy}.gz)
  add_custom_command(
    OUTPUT ${_compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${TARVOLEN_GZIP} -9 -n -f ${copy}
    DEPENDS ${source}
    VERBATIM)
  install(FILES ${_compressed} DESTINATION ${destination}
          COMPONENT ${component})
  set(_compressed_files ${_compressed_files} ${_compressed} PARENT_SCOPE)
endfunction()
# The launcher's page names the program, the game, its client and the game
# folder as installed; "-" is "\-" in a page's names.
string(TOUPPER "${TARVOLEN_PROGRAM_NAME}" TARVOLEN_MAN_TITLE)
foreach(_name PROGRAM_NAME GAME_FOLDER)
  string(REPLACE "-" "\\-" TARVOLEN_MAN_${_name} "${TARVOLEN_${_name}}")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/data/man/tarvolen-launcher.1.in
               ${CMAKE_BINARY_DIR}/share/man-pages/${TARVOLEN_PROGRAM_NAME}.1
               @ONLY)
_tarvolen_compressed(${CMAKE_BINARY_DIR}/share/man-pages/${TARVOLEN_PROGRAM_NAME}.1
                     ${CMAKE_BINARY_DIR}/share/man/${TARVOLEN_PROGRAM_NAME}.1
                     launcher ${CMAKE_INSTALL_MANDIR}/man1)
_tarvolen_compressed(${CMAKE_SOURCE_DIR}/data/man/tarvolen-publish.1
                     ${CMAKE_BINARY_DIR}/share/man/tarvolen-publish.1
                     publisher ${CMAKE_INSTALL_MANDIR}/man1)

# Each package's changelog and copyright in its doc folder. The changelog's
# date and the copyright's year are the configure time's, or SOURCE_DATE_EPOCH's
# when that is set.
string(TIMESTAMP TARVOLEN_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP TARVOLEN_DEB_YEAR "%Y" UTC)
foreach(_component launcher publisher)
  if(_component STREQUAL launcher)
    set(TARVOLEN_DEB_PACKAGE ${TARVOLEN_PACKAGE_NAME})
  else()
    set(TARVOLEN_DEB_PACKAGE ${TARVOLEN_PUBLISHER_PACKAGE_NAME})
  endif()
  set(_doc ${CMAKE_BINARY_DIR}/share/doc/${_component})
  set(_doc_destination ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TARVOLEN_DEB_PACKAGE})
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in
                 ${_doc}/changelog.in @ONLY)
  _tarvolen_compressed(${_doc}/changelog.in ${_doc}/changelog ${_component}
                       ${_doc_destination})
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/copyright.in
                 ${_doc}/copyright @ONLY)
  install(FILES ${_doc}/copyright DESTINATION ${_doc_destination}
          COMPONENT ${_component})
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/data/launcher.desktop.in
               ${CMAKE_BINARY_DIR}/share/${TARVOLEN_PROGRAM_NAME}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/${TARVOLEN_PROGRAM_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT launcher)

# The icon in the theme's sizes, exported from the Windows icon file.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icons "")
foreach(_size 16 32 48)
  set(_folder ${CMAKE_BINARY_DIR}/share/icons/${_size}x${_size})
  set(_icon ${_folder}/${TARVOLEN_PROGRAM_NAME}.png)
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
          ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          COMPONENT launcher)
endforeach()
add_custom_target(tarvolen_share ALL DEPENDS ${_compressed_files} ${_icons})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL launcher)
if(TARGET tarvolen-publish)
  list(APPEND CPACK_COMPONENTS_ALL publisher)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A launcher and updater, not a game: section games is for packages that
# hold one (in /usr/games).
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_NAME ${TARVOLEN_PACKAGE_NAME})
set(CPACK_DEBIAN_LAUNCHER_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_LAUNCHER_DESCRIPTION
    "Launcher and updater of the ${TARVOLEN_GAME_NAME} game client\n\
The launcher shows a small progress window, fetches the game maker's command\n\
file over HTTP, brings every listed update archive up to date (checksummed,\n\
encrypted, compressed), unpacks it into the game folder and starts the game\n\
client.")
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_NAME ${TARVOLEN_PUBLISHER_PACKAGE_NAME})
set(CPACK_DEBIAN_PUBLISHER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PUBLISHER_DESCRIPTION
    "Publisher of the ${TARVOLEN_GAME_NAME} download site\n\
tarvolen-publish is the game maker's tool for the sites that the Tarvolen\n\
Launcher of ${TARVOLEN_GAME_NAME} updates from: it packs the update archives,\n\
makes signing keys, signs and checks the site's manifest. Players do not need\n\
it.")
include(CPack)

if(TARVOLEN_BUILD_TESTS)
  add_test(NAME install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-install
                   ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
                   "${TARVOLEN_PACKAGE_NAME}" "${TARVOLEN_GAME_NAME}"
                   "${TARVOLEN_MAINTAINER}" "${TARVOLEN_DEFAULT_CLIENT}")
  add_test(NAME lintian
           COMMAND ${CMAKE_SOURCE_DIR}/tests/install/check-lintian
                   ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(install lintian PROPERTIES LABELS packages)
endif()
