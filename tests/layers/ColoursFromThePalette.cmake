# Fails, naming each file and line, when a source under FOLDERS (a list) writes
# out a colour of its own rather than reading it from the look-and-feel's
# palette: only ui/DarkLookAndFeel.* may hold colour values.
#
#   cmake -DFOLDERS="a;b" -P ColoursFromThePalette.cmake
# An ARGB literal (six or eight hex digits), a named colour, or one made from
# components or a string.
set (_hex "[0-9a-fA-F]")
set (_pattern "0[xX]${_hex}${_hex}${_hex}${_hex}${_hex}${_hex}|Colours::|Colour::from|[ (.]from(RGB|RGBA|HSV|HSL|String)[ ]*[(]")
set (_found "")

foreach (folder IN LISTS FOLDERS)
    file (GLOB_RECURSE _sources LIST_DIRECTORIES false "${folder}/*.cpp" "${folder}/*.h")

    foreach (source IN LISTS _sources)
        get_filename_component (_stem "${source}" NAME_WE)
        if (_stem STREQUAL "DarkLookAndFeel")
            continue()
        endif()

        file (STRINGS "${source}" _lines)
        set (_number 0)
        foreach (line IN LISTS _lines)
            math (EXPR _number "${_number} + 1")
            if (line MATCHES "${_pattern}")
                string (APPEND _found "\n  ${source}:${_number}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if (_found)
    message (FATAL_ERROR "Colours written out instead of read from DarkLookAndFeel::Palette:${_found}")
endif()

message (STATUS "Every colour comes from the palette")
