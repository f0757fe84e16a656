# Installation as a desktop program, and the Debian package built from it.
#
# `cmake --install <build> --prefix <prefix>` puts the program in <prefix>/bin,
# its menu entry (which also handles quarn:// links) in share/applications,
# the icon in the hicolor theme and the AppStream metadata in share/metainfo.
# Without a prefix a user install goes to ~/.local; the package uses /usr.
if(NOT TARGET quarn OR NOT TARGET quarn-icon-render)
  message(STATUS "installation: left out, the program is not built here")
  return()
endif()

include(GNUInstallDirs)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Installation prefix" FORCE)
endif()

set(QUARN_APP_ID "app.quarn.Quarn")
set(QUARN_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/app/desktop)
set(QUARN_ICON_SIZES 16 22 24 32 48 64 128 256 512)

install(TARGETS quarn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icon, drawn at build time at the sizes desktops look for.
set(icon_theme ${CMAKE_BINARY_DIR}/icons/hicolor)
add_custom_command(
  OUTPUT ${icon_theme}/256x256/apps/${QUARN_APP_ID}.png
  COMMAND quarn-icon-render ${icon_theme} ${QUARN_APP_ID} ${QUARN_ICON_SIZES}
  DEPENDS quarn-icon-render
  COMMENT "Drawing the application icons"
  VERBATIM)
add_custom_target(quarn-icons ALL DEPENDS ${icon_theme}/256x256/apps/${QUARN_APP_ID}.png)
foreach(size IN LISTS QUARN_ICON_SIZES)
  install(FILES ${icon_theme}/${size}x${size}/apps/${QUARN_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The terms of the data compiled into the program (the language identifier's
# alphabets, word lists, interface words, English word forms and Shona
# fingerprint), which its copies carry.
set(identifier_data ${PROJECT_SOURCE_DIR}/quarn-core/data/identifier)
install(FILES ${identifier_data}/alphabets-licence.txt ${identifier_data}/words-licence.txt
              ${identifier_data}/ui-words-licence.txt ${identifier_data}/english-licence.txt
              ${identifier_data}/sn-licence.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

configure_file(${QUARN_DESKTOP_DIR}/${QUARN_APP_ID}.metainfo.xml
               ${CMAKE_BINARY_DIR}/desktop/${QUARN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${QUARN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The menu entry names the installed program by its full path, so that it
# starts whether or not <prefix>/bin is on the PATH; the prefix is known only
# when installing (`--prefix` may change it then).
string(CONFIGURE [[
  set(QUARN_EXEC "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@/quarn")
  configure_file("@QUARN_DESKTOP_DIR@/@QUARN_APP_ID@.desktop.in"
                 "@CMAKE_BINARY_DIR@/desktop/@QUARN_APP_ID@.desktop" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications"
       TYPE FILE FILES "@CMAKE_BINARY_DIR@/desktop/@QUARN_APP_ID@.desktop")
]] install_desktop_entry @ONLY)
install(CODE "${install_desktop_entry}")

# A user install refreshes the caches the desktop reads (the package leaves
# that to the system's triggers).
install(CODE [[
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  find_program(update_desktop_database update-desktop-database)
  if(update_desktop_database)
    execute_process(COMMAND ${update_desktop_database} -q "${CMAKE_INSTALL_PREFIX}/share/applications")
  endif()
  find_program(update_icon_cache gtk-update-icon-cache)
  if(update_icon_cache AND EXISTS "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/index.theme")
    execute_process(COMMAND ${update_icon_cache} -q -t "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor")
  endif()
]])

# `cmake --build <build> --target uninstall` removes what the last install put.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
          ${CMAKE_BINARY_DIR}/install_manifest.txt
  COMMENT "Removing the installed files")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quarn developers <dev@quarn.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reading assistant: what a word means in its sentence")
set(CPACK_PACKAGE_DESCRIPTION "Quarn lives in the tray. Point at a word in any application and \
tap Ctrl: a small panel streams what the word means in that sentence. Saved words go to a notebook \
that syncs with your account.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quarn.app)
# The shared libraries the program links come from dpkg-shlibdeps; the
# programs and data it runs or reads at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, tesseract-ocr-eng, espeak-ng-data")
# The pages' faces where the Windows ones are missing are Inter and JetBrains
# Mono (without them they fall back to the desktop's sans-serif and monospace).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "at-spi2-core, gnome-keyring, hunspell-en-us | hunspell-dictionary, xdg-desktop-portal-gtk, \
fonts-inter, fonts-jetbrains-mono")
include(CPack)
