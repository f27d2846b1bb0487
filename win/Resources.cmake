# The resources of floormap.exe on Windows: the icon assets/floormap.ico, the
# application manifest and the version resource, with the project's version.

enable_language(RC)
set(FLOORMAP_DESCRIPTION "Floor map of the computers in a room")
set(FLOORMAP_ICON "${PROJECT_SOURCE_DIR}/assets/floormap.ico")
set(FLOORMAP_MANIFEST "${PROJECT_BINARY_DIR}/floormap.manifest")
# A version "1.0" has no patch number; the resources' numbers have four parts.
set(FLOORMAP_VERSION_MINOR 0)
set(FLOORMAP_VERSION_PATCH 0)
if(PROJECT_VERSION_MINOR)
    set(FLOORMAP_VERSION_MINOR ${PROJECT_VERSION_MINOR})
endif()
if(PROJECT_VERSION_PATCH)
    set(FLOORMAP_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(FLOORMAP_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${FLOORMAP_VERSION_MINOR}.${FLOORMAP_VERSION_PATCH}.0")
configure_file(${CMAKE_CURRENT_LIST_DIR}/floormap.manifest.in "${FLOORMAP_MANIFEST}" @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/floormap.rc.in "${PROJECT_BINARY_DIR}/floormap.rc" @ONLY)
target_sources(floormap PRIVATE "${PROJECT_BINARY_DIR}/floormap.rc")
# windres reports no dependencies: the resources are compiled again when the icon or the manifest changes.
set_source_files_properties("${PROJECT_BINARY_DIR}/floormap.rc" PROPERTIES
    OBJECT_DEPENDS "${FLOORMAP_ICON};${FLOORMAP_MANIFEST}")
