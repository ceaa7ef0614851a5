# Writes BinaryData.h and BinaryData.cpp, the same shape of code as juceaide's
# binary data, so that resources can be embedded without juceaide.
#
#   cmake -DOUTPUT_DIR=<dir> -DINPUTS=<file;file...> -P EmbedBinaryData.cmake
#
# Each file becomes BinaryData::<name> (a const char*) and BinaryData::<name>Size,
# where <name> is the file name with every character other than a letter or a
# digit replaced by '_' ("appicon.svg" becomes appicon_svg).

if (NOT OUTPUT_DIR OR NOT INPUTS)
    message (FATAL_ERROR "EmbedBinaryData.cmake needs OUTPUT_DIR and INPUTS")
endif()

set (header "// Generated at build time from the program's resources; do not edit.\n\n#pragma once\n\nnamespace BinaryData\n{\n")
set (source "// Generated at build time from the program's resources; do not edit.\n\n#include \"BinaryData.h\"\n\nnamespace BinaryData\n{\n")

foreach (input IN LISTS INPUTS)
    get_filename_component (file_name "${input}" NAME)
    string (MAKE_C_IDENTIFIER "${file_name}" symbol)
    file (SIZE "${input}" size)
    file (READ "${input}" hex HEX)
    string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Sixteen bytes to a line.
    string (REPEAT "0x[0-9a-f][0-9a-f]," 16 line_of_bytes)
    string (REGEX REPLACE "(${line_of_bytes})" "\\1\n        " bytes "${bytes}")

    string (APPEND header "    extern const char* ${symbol};\n    const int ${symbol}Size = ${size};\n\n")
    string (APPEND source "    static const unsigned char ${symbol}Data[] = {\n        ${bytes}0x00\n    };\n\n")
    string (APPEND source "    const char* ${symbol} = (const char*) ${symbol}Data;\n\n")
endforeach()

string (APPEND header "}\n")
string (APPEND source "}\n")

file (MAKE_DIRECTORY "${OUTPUT_DIR}")
file (WRITE "${OUTPUT_DIR}/BinaryData.h" "${header}")
file (WRITE "${OUTPUT_DIR}/BinaryData.cpp" "${source}")
