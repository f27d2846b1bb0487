# Fails, naming each file and include, when a source of the base layer or of the INI file object
# includes a header of a layer above them or of Qt Widgets, however it is spelled. A quoted include
# such as "../toolkit/Capture.h" is looked for beside the including file before any include root,
# so only reading the sources stops that one.
#   cmake -DWIDGETS_DIR=<Qt's QtWidgets header folder> -P check_sources.cmake -- FILE_OR_FOLDER...
set(sources "")
set(listing OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(listing)
        if(IS_DIRECTORY "${CMAKE_ARGV${i}}")
            file(GLOB_RECURSE found "${CMAKE_ARGV${i}}/*.h" "${CMAKE_ARGV${i}}/*.cpp")
            list(APPEND sources ${found})
        else()
            list(APPEND sources "${CMAKE_ARGV${i}}")
        endif()
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(listing ON)
    endif()
endforeach()
if(NOT sources)
    message(FATAL_ERROR "no sources to check")
endif()

set(reaching "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(header "${CMAKE_MATCH_1}")
        # A folder of a layer above, by any path; Qt Widgets by its module folder or a header of it.
        if(header MATCHES "(^|/)(toolkit|unit1|app)/" OR header MATCHES "(^|/)QtWidgets(/|$)"
           OR (NOT header MATCHES "/" AND EXISTS "${WIDGETS_DIR}/${header}"))
            string(APPEND reaching "\n  ${source}: ${header}")
        endif()
    endforeach()
endforeach()
if(reaching)
    message(FATAL_ERROR "reaches the widgets:${reaching}")
endif()
list(LENGTH sources checked)
message(STATUS "${checked} sources reach no widget")
