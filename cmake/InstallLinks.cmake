# Run by "cmake --install" and CPack: makes the link <prefix>/bin/floormap,
# the package's links in the program's folder and the desktop entry, all
# under $DESTDIR, and notes each in the install manifest.

set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# Makes the symbolic link at <prefix>/path pointing to target.
function(floormap_link path target)
    set(link "${stage}/${path}")
    get_filename_component(folder "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
    message(STATUS "Installing: ${link} -> ${target}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

floormap_link(bin/floormap ../lib/floormap/floormap)
if(FLOORMAP_DEBIAN_PACKAGE)
    floormap_link(lib/floormap/map.bmp /etc/floormap/map.bmp)
    floormap_link(lib/floormap/sys.ini /var/lib/floormap/sys.ini)
endif()

# The Exec key of a desktop entry: the program's path quoted when it holds a
# reserved character, "$", "`", '"' and "\" escaped inside the quotes, "%"
# doubled, and then every "\" escaped again as the entry's strings require.
set(program "${CMAKE_INSTALL_PREFIX}/bin/floormap")
if(program MATCHES "[\n\r]")
    message(FATAL_ERROR "A desktop entry cannot start a program whose path holds a line break: ${program}")
endif()
set(exec "${program}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")

file(READ "${FLOORMAP_DESKTOP_IN}" entry)
string(REPLACE "@EXEC@" "${exec}" entry "${entry}")
set(desktop "${stage}/share/applications/floormap.desktop")
file(WRITE "${desktop}" "${entry}")
message(STATUS "Installing: ${desktop}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop}")
