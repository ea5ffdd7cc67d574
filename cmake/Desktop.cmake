# Quirnel on a Linux desktop: the name its window and its desktop entry share, what
# `cmake --install` puts in place (the programs, the desktop entry, the icons, the AppStream
# metainfo, the manual pages) and the Debian package that CPack makes of it.
include(GNUInstallDirs)

# The desktop entry's name and the AppStream id: reverse-DNS, as AppStream asks.
set(QUIRNEL_APP_ID "org.example.quirnel")
set(QUIRNEL_HOMEPAGE "https://quirnel.example.org/" CACHE STRING "The project's home page")
set(QUIRNEL_SCREENSHOT_URL "${QUIRNEL_HOMEPAGE}game.png" CACHE STRING "The picture AppStream shows")
set(QUIRNEL_MAINTAINER "Quirnel maintainers <maintainers@quirnel.example.org>"
    CACHE STRING "Who answers for the package")
set(QUIRNEL_RELEASE_DATE "2026-12-16")
# The desktop entry and the window's WM_CLASS both name this class.
set(QUIRNEL_WM_CLASS "Quirnel")

target_compile_definitions(quirnel_core PRIVATE QUIRNEL_APP_ID="${QUIRNEL_APP_ID}")

set(QUIRNEL_DESKTOP_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/resources/desktop)
set(QUIRNEL_DESKTOP_OUT ${CMAKE_CURRENT_BINARY_DIR}/desktop)

# ---- The icons: made by a small tool from the program's own pictures -------------------------
add_executable(quirnel_make_icons tools/make_icons.cpp)
target_include_directories(quirnel_make_icons PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quirnel_make_icons PRIVATE Qt6::Gui)
set(QUIRNEL_ICON_SIZES 16 32 48 64 128 256)
set(QUIRNEL_ICON_FILES ${QUIRNEL_DESKTOP_OUT}/icons/hicolor/scalable/apps/quirnel.svg)
foreach(size ${QUIRNEL_ICON_SIZES})
  list(APPEND QUIRNEL_ICON_FILES ${QUIRNEL_DESKTOP_OUT}/icons/hicolor/${size}x${size}/apps/quirnel.png)
endforeach()
add_custom_command(OUTPUT ${QUIRNEL_ICON_FILES}
  COMMAND quirnel_make_icons ${QUIRNEL_DESKTOP_OUT}/icons/hicolor quirnel
  DEPENDS quirnel_make_icons ${CMAKE_CURRENT_SOURCE_DIR}/resources/AppIcon.h
  COMMENT "Making the desktop icons")

# ---- The sounds: made by a small tool, a few kilobytes each, beside the program -------------
add_executable(quirnel_make_sounds tools/make_sounds.cpp)
target_include_directories(quirnel_make_sounds PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set(QUIRNEL_SOUND_OUT ${CMAKE_CURRENT_BINARY_DIR}/sounds)
set(QUIRNEL_SOUND_FILES "")
foreach(sound own-hit own-miss their-hit their-miss won lost chat)
  list(APPEND QUIRNEL_SOUND_FILES ${QUIRNEL_SOUND_OUT}/${sound}.wav)
endforeach()
file(MAKE_DIRECTORY ${QUIRNEL_SOUND_OUT})
add_custom_command(OUTPUT ${QUIRNEL_SOUND_FILES}
  COMMAND quirnel_make_sounds ${QUIRNEL_SOUND_OUT}
  DEPENDS quirnel_make_sounds ${CMAKE_CURRENT_SOURCE_DIR}/sound/SoundNames.h
  COMMENT "Making the game's sounds")

# ---- The texts: filled in with the names above, manual pages and changelog compressed --------
configure_file(${QUIRNEL_DESKTOP_SOURCE}/quirnel.desktop.in ${QUIRNEL_DESKTOP_OUT}/${QUIRNEL_APP_ID}.desktop @ONLY)

# gzip -n keeps the build's time and file name out of the result, so packages are reproducible.
function(quirnel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(QUIRNEL_COMPRESSED "")
foreach(page quirnel quirnel-bot)
  quirnel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/resources/man/${page}.6 ${QUIRNEL_DESKTOP_OUT}/man/${page}.6.gz)
  list(APPEND QUIRNEL_COMPRESSED ${QUIRNEL_DESKTOP_OUT}/man/${page}.6.gz)
endforeach()
quirnel_gzip(${CMAKE_CURRENT_SOURCE_DIR}/resources/package/changelog ${QUIRNEL_DESKTOP_OUT}/changelog.gz)
list(APPEND QUIRNEL_COMPRESSED ${QUIRNEL_DESKTOP_OUT}/changelog.gz)
file(MAKE_DIRECTORY ${QUIRNEL_DESKTOP_OUT}/man)

add_custom_target(quirnel_desktop_files ALL DEPENDS ${QUIRNEL_ICON_FILES} ${QUIRNEL_COMPRESSED} ${QUIRNEL_SOUND_FILES})

# ---- Install ---------------------------------------------------------------------------------
install(TARGETS quirnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUIRNEL_DESKTOP_OUT}/${QUIRNEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUIRNEL_DESKTOP_OUT}/${QUIRNEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${QUIRNEL_DESKTOP_OUT}/icons DESTINATION ${CMAKE_INSTALL_DATADIR})
# Found from the program as ../share/quirnel/sounds, wherever the prefix puts both.
install(FILES ${QUIRNEL_SOUND_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/quirnel/sounds)
install(FILES ${QUIRNEL_DESKTOP_OUT}/man/quirnel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/package/copyright ${QUIRNEL_DESKTOP_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quirnel)

# The computer opponent is its own program, defined wherever the build adds it: its install
# rules and the metainfo that lists the programs wait until the whole top-level list is read.
function(quirnel_install_bot)
  set(QUIRNEL_BOT_BINARY "")
  if(TARGET quirnel-bot)
    install(TARGETS quirnel-bot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${QUIRNEL_DESKTOP_OUT}/man/quirnel-bot.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
    set(QUIRNEL_BOT_BINARY "    <binary>quirnel-bot</binary>\n")
  endif()
  configure_file(${QUIRNEL_DESKTOP_SOURCE}/quirnel.metainfo.xml.in
    ${QUIRNEL_DESKTOP_OUT}/${QUIRNEL_APP_ID}.metainfo.xml @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quirnel_install_bot)

# ---- The Debian package ----------------------------------------------------------------------
# scripts/package.sh configures a tree for it (prefix /usr, programs in /usr/games, Debian's
# build flags) and runs CPack there.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quirnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUIRNEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "battleship for two players over the network")
# CPack puts the summary first and indents each line of the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quirnel is the classic game of ships on a ten by ten board for two players,
each at a window of their own on one computer or two, joined by one TCP
connection. Each player places a fleet of ten ships by clicking cells, and
the players fire at each other's board in turns until one has sunk every
mast of the other. A chat line runs beside the game. The texts are Polish.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUIRNEL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's dialog font and the fallback it names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core")
# The games of the home network are found and announced through the system's daemon; the
# client library comes with the dependencies dpkg-shlibdeps finds.
# The game's sounds are played through libcanberra's PulseAudio backend, loaded when the first
# sound plays: without it the game is silent.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, libcanberra0, libcanberra-pulse")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
