# Branding settings: the game's name and the packages' name, version and
# maintainer.
# Cache variables, checked here when the build is configured. They change
# what the packages say and are called, never what the launcher does: its
# files and its dialog keep their names. The players' package names the
# launcher it installs, its desktop entry, icon and game folder after itself
# (cmake/Install.cmake).

set(TARVOLEN_GAME_NAME "Ostrel"
    CACHE STRING "The game's name in the package descriptions, the desktop entry and the Windows zip's README")
set(TARVOLEN_PACKAGE_NAME "tarvolen-launcher"
    CACHE STRING "Name of the players' package and zip; the publisher's package is NAME-publisher")
set(TARVOLEN_PACKAGE_VERSION "${PROJECT_VERSION}"
    CACHE STRING "Version of the packages and the zip; raise it for every launcher shipped")
set(TARVOLEN_MAINTAINER "Tarvolen maintainers <maintainers@tarvolen.example>"
    CACHE STRING "Maintainer of the packages: Name <address>")

# Printable ASCII without the characters that a desktop entry, a Debian
# control file or CMake would read as more than text; no blank at either end.
string(LENGTH "${TARVOLEN_GAME_NAME}" _game_name_length)
if(_game_name_length GREATER 64 OR
   NOT TARVOLEN_GAME_NAME MATCHES "^[A-Za-z0-9]([ -~]*[!-~])?$" OR
   TARVOLEN_GAME_NAME MATCHES "[\"\\\\;$@`<>]")
  message(FATAL_ERROR "TARVOLEN_GAME_NAME takes 1 to 64 printable ASCII characters without \" \\ ; $ @ ` < >, beginning with a letter or digit: '${TARVOLEN_GAME_NAME}'")
endif()

# A Debian package name, which is also the zip's.
string(LENGTH "${TARVOLEN_PACKAGE_NAME}" _package_name_length)
if(_package_name_length GREATER 48 OR
   NOT TARVOLEN_PACKAGE_NAME MATCHES "^[a-z0-9][a-z0-9+.-]+$")
  message(FATAL_ERROR "TARVOLEN_PACKAGE_NAME takes 2 to 48 characters of a-z 0-9 + . -, beginning with a letter or digit: '${TARVOLEN_PACKAGE_NAME}'")
endif()
# The installed launcher takes the package's name: not the publisher's, nor
# the game folder of the default package.
if(TARVOLEN_PACKAGE_NAME STREQUAL "tarvolen-publish" OR
   TARVOLEN_PACKAGE_NAME STREQUAL "tarvolen")
  message(FATAL_ERROR "TARVOLEN_PACKAGE_NAME cannot be '${TARVOLEN_PACKAGE_NAME}': the publisher and the default package's game folder have that name")
endif()

# A Debian version without a revision (the packages are native ones).
if(NOT TARVOLEN_PACKAGE_VERSION MATCHES "^[0-9][A-Za-z0-9.+~]*$")
  message(FATAL_ERROR "TARVOLEN_PACKAGE_VERSION takes a digit, then A-Z a-z 0-9 . + ~: '${TARVOLEN_PACKAGE_VERSION}'")
endif()

if(NOT TARVOLEN_MAINTAINER MATCHES
       "^[A-Za-z0-9][ -:=?-~]* <[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+[A-Za-z0-9]>$" OR
   TARVOLEN_MAINTAINER MATCHES "[\"\\\\$`]")
  message(FATAL_ERROR "TARVOLEN_MAINTAINER takes 'Name <address>' (printable ASCII, no \" \\ $ ` ; < > in the name): '${TARVOLEN_MAINTAINER}'")
endif()
