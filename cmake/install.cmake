# Installed layout (prefix /usr/local by default, /usr in the Debian package):
#   bin/vyrel2                          the program (built as vyrel2.scr)
#   bin/vyrel2-wallpaper                a link; its name starts the live wallpaper
#   libexec/xscreensaver/vyrel2         a link where xscreensaver looks for its hacks
#   share/xscreensaver/config/vyrel2.xml  the hack's description and settings widgets
#   share/applications/                 the settings dialog and the live wallpaper
#   share/doc/vyrel2/                   an XDG autostart example, the copyright
#   share/icons/hicolor/64x64/apps/vyrel2.png
#   share/man/man6/vyrel2.6.gz
include(GNUInstallDirs)

install(PROGRAMS $<TARGET_FILE:vyrel2> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vyrel2)
# Installed under another name than the target's, so install(TARGETS)'s stripping does not
# reach it: strip it here when asked (cmake --install --strip, cpack).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vyrel2\")
  endif()")

# Relative links, so the tree can be moved (DESTDIR, packages).
function(vyrel2_install_link dir name target)
  install(CODE "
    set(d \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}\")
    file(MAKE_DIRECTORY \"\${d}\")
    file(REMOVE \"\${d}/${name}\")
    file(CREATE_LINK \"${target}\" \"\${d}/${name}\" SYMBOLIC)
    # In install_manifest.txt with the files, so that the list removes all of it again.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${dir}/${name}\")
    message(STATUS \"Installing link: \${d}/${name} -> ${target}\")")
endfunction()
vyrel2_install_link(${CMAKE_INSTALL_BINDIR} vyrel2-wallpaper vyrel2)
file(RELATIVE_PATH hack_to_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vyrel2)
vyrel2_install_link(${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver vyrel2 ${hack_to_bin})

install(FILES ${PROJECT_SOURCE_DIR}/data/vyrel2.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${PROJECT_SOURCE_DIR}/data/vyrel2-settings.desktop ${PROJECT_SOURCE_DIR}/data/vyrel2-wallpaper.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/vyrel2-wallpaper-autostart.desktop ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/resources/data/main_icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME vyrel2.png)

# Debian wants manual pages and changelogs compressed.
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/vyrel2.6.gz
                   COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/data/vyrel2.6 > ${CMAKE_BINARY_DIR}/vyrel2.6.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/data/vyrel2.6)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
                   COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(vyrel2_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/vyrel2.6.gz ${CMAKE_BINARY_DIR}/changelog.gz)
# Whatever builds the program (scripts/run builds only that target) leaves all the install needs.
add_dependencies(vyrel2 vyrel2_docs)
install(FILES ${CMAKE_BINARY_DIR}/vyrel2.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
vyrel2_install_link(${CMAKE_INSTALL_MANDIR}/man6 vyrel2-wallpaper.6.gz vyrel2.6.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: a Debian package for /usr.
set(CPACK_PACKAGE_NAME vyrel2)
set(CPACK_PACKAGE_VENDOR "vyrel2 developers")
set(CPACK_PACKAGE_CONTACT "vyrel2 developers <vyrel2@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D snow screen saver and live wallpaper for X11")
set(CPACK_PACKAGE_DESCRIPTION "Snow, cherry-blossom petals or confetti fall at ten depths over a picture
of your own desktop. Runs full screen, as an xscreensaver hack, as a preview,
as a settings dialog and as a live wallpaper behind the desktop icons.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FFmpeg (movies, recordings) is opened at run time, so shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libavformat59, libavcodec59, libavutil57, libswscale6, libswresample4, fonts-ipafont-gothic, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "webp-pixbuf-loader, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, libavif-gdk-pixbuf, heif-gdk-pixbuf")
set(CPACK_STRIP_FILES ON)
include(CPack)
