# The installed game: the binary in bin/, its assets and default config.ini in share/cobalite/,
# the icon in the hicolor theme, the desktop entry (which also opens zim:// links), the
# AppStream metainfo and the manual page; `cpack -G DEB` in the build folder makes a Debian
# package of the same tree.
include(GNUInstallDirs)

set(COBALITE_APP_ID org.cobalite.cobalite)
set(COBALITE_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/cobalite)

install(TARGETS cobalite_client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian keeps games in games/: the same program, linked there.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games\")
  file(CREATE_LINK ../${CMAKE_INSTALL_BINDIR}/cobalite \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/cobalite\" SYMBOLIC)")
install(FILES ${COBALITE_GAME_DIR}/config.ini DESTINATION ${COBALITE_DATA_INSTALL_DIR})
install(DIRECTORY ${COBALITE_GAME_DIR}/png ${COBALITE_GAME_DIR}/kv6 ${COBALITE_GAME_DIR}/wav
  DESTINATION ${COBALITE_DATA_INSTALL_DIR})
# The fonts are the system's DejaVu fonts (package fonts-dejavu-core): linked, not copied.
install(DIRECTORY DESTINATION ${COBALITE_DATA_INSTALL_DIR}/fonts)
foreach(link Fixedsys.ttf:DejaVuSansMono.ttf Terminal.ttf:DejaVuSansMono-Bold.ttf)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 face)
  # Relative, as Debian wants its links within /usr; from any prefix it reaches the system's file.
  install(CODE "file(RELATIVE_PATH target \${CMAKE_INSTALL_PREFIX}/${COBALITE_DATA_INSTALL_DIR}/fonts ${COBALITE_FONT_DIR}/${face})
    file(CREATE_LINK \${target} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${COBALITE_DATA_INSTALL_DIR}/fonts/${name}\" SYMBOLIC)")
endforeach()

install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/dist/${COBALITE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/dist/${COBALITE_APP_ID}.metainfo.xml
  ${CMAKE_BINARY_DIR}/dist/${COBALITE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/${COBALITE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants the manual page and the change log compressed, reproducibly (no name, no time).
find_program(COBALITE_GZIP gzip REQUIRED)
function(cobalite_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${COBALITE_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
cobalite_gzip(${CMAKE_SOURCE_DIR}/dist/cobalite.6 ${CMAKE_BINARY_DIR}/dist/cobalite.6.gz)
cobalite_gzip(${CMAKE_BINARY_DIR}/dist/changelog ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_target(install_files ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/cobalite.6.gz ${CMAKE_BINARY_DIR}/dist/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/cobalite.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${CMAKE_BINARY_DIR}/dist/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: dependencies from the libraries the binary links (dpkg-shlibdeps) plus
# the fonts it links to, the software OpenGL driver and libcurl, which the browser opens at
# run time (dlopen: dpkg-shlibdeps cannot see it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cobalite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cobalite developers <maintainers@users.noreply.c-seed-9ba2f639.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multiplayer voxel shooter in a world of destructible blocks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Cobalite is a first-person shooter for many players on a world of coloured
blocks that every player can dig away and build up. Two teams play capture the
intel or territorial control with three guns, grenades, a spade and blocks.

The game starts on its server browser; zim:// server links open it on a server.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri, libcurl4")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The installed-game tests install the build, and the asset tests read the icon: the files
# made for the install come first.
if(TARGET test_program)
  add_dependencies(test_program icons install_files)
endif()
if(TARGET test_assets)
  add_dependencies(test_assets icons)
endif()

# The desktop entry and the metainfo pass their validators where those are installed
# (desktop-file-utils, appstream); tools/freshroot always runs them on the installed package.
add_test(NAME Install.DesktopEntryAndMetainfoValidate
  COMMAND sh -c "command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null || exit 77
    desktop-file-validate '${CMAKE_SOURCE_DIR}/dist/${COBALITE_APP_ID}.desktop' &&
    appstreamcli validate --no-net --pedantic '${CMAKE_BINARY_DIR}/dist/${COBALITE_APP_ID}.metainfo.xml'")
set_tests_properties(Install.DesktopEntryAndMetainfoValidate PROPERTIES SKIP_RETURN_CODE 77)
