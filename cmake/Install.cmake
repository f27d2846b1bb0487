# Where an install puts floormap, for any prefix and any DESTDIR:
#
#   <prefix>/lib/floormap/floormap      the program, with "map.bmp" beside it
#                                       and "sys.ini" made there by the first save
#   <prefix>/bin/floormap               a link to it (the program finds its
#                                       folder through its own real path)
#   <prefix>/share/applications/floormap.desktop, the icon theme's pictures,
#   the AppStream metainfo, the man page, the licence and the copyright file.
#
# With FLOORMAP_DEBIAN_PACKAGE the program's folder keeps two links instead of
# files: "map.bmp" to the conffile /etc/floormap/map.bmp and "sys.ini" to
# /var/lib/floormap/sys.ini, which the package's scripts make.

option(FLOORMAP_DEBIAN_PACKAGE "Install the Debian package's layout (/etc/floormap, /var/lib/floormap)" OFF)
set(FLOORMAP_APPSTREAM_ID "org.example.floormap" CACHE STRING "AppStream component id (reverse domain name)")

set(floormap_dir lib/floormap)
install(TARGETS floormap RUNTIME DESTINATION ${floormap_dir})
if(FLOORMAP_DEBIAN_PACKAGE)
    install(FILES assets/map.bmp DESTINATION /etc/floormap)
else()
    install(FILES assets/map.bmp DESTINATION ${floormap_dir})
endif()

foreach(size 16 32 48 64 128 256)
    install(FILES assets/hicolor/${size}x${size}/apps/floormap.png
        DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(assets/floormap.metainfo.xml.in ${FLOORMAP_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${FLOORMAP_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)

# Man pages and the package's changelog go compressed, without a time stamp, so
# that every build makes the same bytes.
find_program(FLOORMAP_GZIP gzip REQUIRED)
foreach(pair "assets/floormap.1|floormap.1.gz" "cmake/debian/changelog|changelog.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 packed)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${packed}
        COMMAND ${FLOORMAP_GZIP} -9nc ${PROJECT_SOURCE_DIR}/${source} > ${PROJECT_BINARY_DIR}/${packed}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    list(APPEND floormap_packed ${PROJECT_BINARY_DIR}/${packed})
endforeach()
add_custom_target(floormap_docs ALL DEPENDS ${floormap_packed})
add_dependencies(floormap floormap_docs)
install(FILES ${PROJECT_BINARY_DIR}/floormap.1.gz DESTINATION share/man/man1)
install(FILES assets/copyright DESTINATION share/doc/floormap)
if(FLOORMAP_DEBIAN_PACKAGE)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION share/doc/floormap)
else()
    install(FILES LICENSE DESTINATION share/doc/floormap)
endif()

# The links and the desktop entry are made when installing, under the prefix
# and DESTDIR of that install.
install(CODE "set(FLOORMAP_DESKTOP_IN \"${PROJECT_SOURCE_DIR}/assets/floormap.desktop.in\")
set(FLOORMAP_DEBIAN_PACKAGE ${FLOORMAP_DEBIAN_PACKAGE})")
install(SCRIPT cmake/InstallLinks.cmake)
