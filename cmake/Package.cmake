# The Debian package, made by CPack's DEB generator from the install rules
# with FLOORMAP_DEBIAN_PACKAGE on and the prefix /usr (scripts/package, which
# also gives the build dpkg-buildflags' hardened flags). The program has no
# home page: the package names none.

if(NOT FLOORMAP_DEBIAN_PACKAGE)
    return()
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package installs under /usr; configure it with -DCMAKE_INSTALL_PREFIX=/usr")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME floormap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The floormap authors")
set(CPACK_PACKAGE_CONTACT "floormap maintainers <maintainers@floormap.example.org>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The install rules write absolute paths (/etc/floormap): install into a stage
# under DESTDIR, with the prefix the package has on the machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser for the group the package's scripts make; the Ming face the window's font asks for.
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
    ${PROJECT_SOURCE_DIR}/cmake/debian/postrm
    ${PROJECT_SOURCE_DIR}/cmake/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "floor map of the computers in a room")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "floormap shows the floor plan of a room and, laid over it, one small
coloured marker per computer (PC1, PC2, ...). An administrator lays the
markers out as a grid, drags each onto its computer's place on the plan,
marks computers red or yellow with a click, and saves the arrangement so
that it is there again at the next start.
.
The sample floor plan is /etc/floormap/map.bmp; the layout is kept in
/var/lib/floormap/sys.ini, which the members of the group floormap may
change.")

include(CPack)
