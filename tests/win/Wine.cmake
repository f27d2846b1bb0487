# The tests of the Windows build run under wine64 (tests/win/wine), finding
# the Qt DLLs and the MinGW runtime DLLs where the build took them from.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine)
get_target_property(floormap_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(floormap_qt_bin "${floormap_qt_core}" DIRECTORY)
set(floormap_dll_path "${floormap_qt_bin}")
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(found_dir "${found}" DIRECTORY)
    string(APPEND floormap_dll_path ":${found_dir}")
endforeach()
# Qt's offscreen platform reads its fonts from one folder: it gets the faces
# the window asks for where "細明體" is missing, the Ming face for Chinese text
# and the serif face for Latin letters.
set(floormap_test_fonts "${CMAKE_BINARY_DIR}/test-fonts")
file(MAKE_DIRECTORY "${floormap_test_fonts}")
foreach(face /usr/share/fonts/truetype/arphic/uming.ttc /usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf)
    get_filename_component(face_name "${face}" NAME)
    file(CREATE_LINK "${face}" "${floormap_test_fonts}/${face_name}" SYMBOLIC)
endforeach()
set(FLOORMAP_TEST_ENVIRONMENT "FLOORMAP_DLL_PATH=${floormap_dll_path}" "QT_QPA_FONTDIR=Z:${floormap_test_fonts}")
