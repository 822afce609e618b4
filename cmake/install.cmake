# Installing ZEB (cmake --install, any prefix, DESTDIR honoured) and its
# Debian package (the target "deb": CPack's DEB generator).
#
#   bin/zeb                                     the command
#   lib/zeb/zeb-window.so                       the window module (found from bin/)
#   share/applications/org.velmora.Zeb.desktop  the menu entry; opens VOC files
#   share/metainfo/org.velmora.Zeb.metainfo.xml
#   share/icons/hicolor/{scalable,48x48,128x128,256x256}/apps/org.velmora.Zeb.*
#   share/man/man1/zeb.1.gz
#   share/doc/zeb/{copyright,changelog.gz}

set(ZEB_APP_ID org.velmora.Zeb)
set(ZEB_DATA ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(ZEB_GEN ${CMAKE_BINARY_DIR}/data)

# The PNG icons are drawn from the SVG at build time, the man page and the
# changelog compressed as Debian keeps them (gzip -n: no time stamp).
find_program(ZEB_RSVG_CONVERT rsvg-convert)
find_program(ZEB_GZIP gzip REQUIRED)
set(ZEB_ICON_SIZES 48 128 256)
set(ZEB_GENERATED)
if(ZEB_RSVG_CONVERT)
  foreach(size ${ZEB_ICON_SIZES})
    set(png ${ZEB_GEN}/icons/${size}x${size}/${ZEB_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEB_GEN}/icons/${size}x${size}
      COMMAND ${ZEB_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZEB_DATA}/${ZEB_APP_ID}.svg
      DEPENDS ${ZEB_DATA}/${ZEB_APP_ID}.svg VERBATIM)
    list(APPEND ZEB_GENERATED ${png})
  endforeach()
else()
  message(WARNING "rsvg-convert (Debian: librsvg2-bin) not found: the 48, 128 and 256 pixel icons are not installed")
endif()
foreach(doc zeb.1 changelog)
  add_custom_command(OUTPUT ${ZEB_GEN}/${doc}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZEB_GEN}
    COMMAND ${ZEB_GZIP} -9nc ${ZEB_DATA}/${doc} > ${ZEB_GEN}/${doc}.gz
    DEPENDS ${ZEB_DATA}/${doc})
  list(APPEND ZEB_GENERATED ${ZEB_GEN}/${doc}.gz)
endforeach()
add_custom_target(zeb_data ALL DEPENDS ${ZEB_GENERATED})

# Installing copies what is built; it does not build the whole tree (tests
# and benchmarks) first, so the package builds from the few targets it needs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

include(GNUInstallDirs)
install(TARGETS zeb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Not GNUInstallDirs' libdir (lib/<triplet> on Debian): the binary looks in
# ../lib/zeb from its own folder, so an unpacked tree works anywhere.
install(TARGETS zeb_window LIBRARY DESTINATION lib/zeb PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${ZEB_DATA}/${ZEB_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZEB_DATA}/${ZEB_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZEB_DATA}/${ZEB_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(ZEB_RSVG_CONVERT)
  foreach(size ${ZEB_ICON_SIZES})
    install(FILES ${ZEB_GEN}/icons/${size}x${size}/${ZEB_APP_ID}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
install(FILES ${ZEB_GEN}/zeb.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZEB_DATA}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zeb)
install(FILES ${ZEB_GEN}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zeb RENAME changelog.gz)

# ---- the Debian package
# Its Depends are the shared libraries the binary links and its Recommends
# those the window module adds (SDL2, X11, the sound libraries), both as
# dpkg-shlibdeps finds them: a headless-only install needs nothing of X.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(ZEB_PACKAGE_MAINTAINER "ZEB developers <zeb@velmora.example>" CACHE STRING "The Debian package's Maintainer")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEB_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workstation for digitised voice (Velmora / Voice 1.0A)")
set(CPACK_PACKAGE_DESCRIPTION "ZEB records 8-bit mono sound into memory, plays it, shows it as a
waveform, lets you mark a section with the mouse and play or save it
alone, changes its sampling rate and volume, reverses it, and loads and
saves Creative Voice (VOC) files.  It runs an emulated PC with a Sound
Blaster card of its own, in a window with your sound system, or headless
under a script.")
# CPACK_DEBIAN_PACKAGE_DEPENDS and _RECOMMENDS come from the "deb" target
# (tools/make_deb.sh), which runs dpkg-shlibdeps on what was built.
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_deb.sh ${CMAKE_BINARY_DIR}
    $<TARGET_FILE:zeb> $<TARGET_FILE:zeb_window>
  DEPENDS zeb zeb_window zeb_data
  USES_TERMINAL VERBATIM)
