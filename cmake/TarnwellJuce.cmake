# Builds the JUCE modules Tarnwell uses as two static libraries of our own, so
# that no juceaide is needed:
#   tarnwell_juce_base  juce_core, juce_audio_basics, juce_audio_formats (no GUI)
#   tarnwell_juce_gui   juce_events, juce_data_structures, juce_graphics,
#                       juce_gui_basics, juce_audio_devices
#   tarnwell_juce_audio_utils  juce_gui_extra, juce_audio_processors,
#                       juce_audio_utils (the device selector)

set (TARNWELL_JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE PATH
     "Folder holding the JUCE 8 modules (juce_core, juce_gui_basics, ...)")

set (_juce_header "${TARNWELL_JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h")
if (NOT EXISTS "${_juce_header}")
    message (FATAL_ERROR
        "JUCE modules not found in '${TARNWELL_JUCE_MODULES_DIR}'. "
        "Run scripts/setup.sh, or set TARNWELL_JUCE_MODULES_DIR to a JUCE 8 modules folder.")
endif()

file (STRINGS "${_juce_header}" _juce_major REGEX "^[ \t]*#define[ \t]+JUCE_MAJOR_VERSION[ \t]+[0-9]+")
file (STRINGS "${_juce_header}" _juce_minor REGEX "^[ \t]*#define[ \t]+JUCE_MINOR_VERSION[ \t]+[0-9]+")
file (STRINGS "${_juce_header}" _juce_build REGEX "^[ \t]*#define[ \t]+JUCE_BUILDNUMBER[ \t]+[0-9]+")
string (REGEX MATCH "[0-9]+$" _juce_major "${_juce_major}")
string (REGEX MATCH "[0-9]+$" _juce_minor "${_juce_minor}")
string (REGEX MATCH "[0-9]+$" _juce_build "${_juce_build}")

if ("${_juce_major}" STREQUAL "" OR _juce_major LESS 8)
    message (FATAL_ERROR
        "Tarnwell needs JUCE 8, but '${TARNWELL_JUCE_MODULES_DIR}' holds JUCE "
        "${_juce_major}.${_juce_minor}.${_juce_build}. Run scripts/setup.sh, or set "
        "TARNWELL_JUCE_MODULES_DIR to a JUCE 8 modules folder.")
endif()
message (STATUS "JUCE ${_juce_major}.${_juce_minor}.${_juce_build} from ${TARNWELL_JUCE_MODULES_DIR}")

set (_juce_definitions
     JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
     JUCE_USE_CURL=0
     JUCE_WEB_BROWSER=0
     JUCE_USE_FLAC=0
     JUCE_USE_OGGVORBIS=0
     JUCE_USE_MP3AUDIOFORMAT=0
     JUCE_STRICT_REFCOUNTEDPOINTER=1
     JUCE_MODAL_LOOPS_PERMITTED=1
     # Linux pro-audio runs JACK (or PipeWire's JACK) beside ALSA; JUCE opens
     # libjack at run time, so the program still starts where it is missing.
     JUCE_JACK=1
     # Debug builds would print the JUCE version on standard error at start-up,
     # into the command-line tool's output.
     JUCE_DISABLE_JUCE_VERSION_PRINTING=1
     $<$<CONFIG:Debug>:DEBUG=1>
     $<$<CONFIG:Debug>:_DEBUG=1>
     $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

function (_tarnwell_juce_library target)
    set (sources)
    foreach (module IN LISTS ARGN)
        file (GLOB module_sources
              "${TARNWELL_JUCE_MODULES_DIR}/${module}/${module}*.cpp"
              "${TARNWELL_JUCE_MODULES_DIR}/${module}/${module}*.c")
        list (APPEND sources ${module_sources})
    endforeach()

    add_library (${target} STATIC ${sources})
    target_include_directories (${target} SYSTEM PUBLIC "${TARNWELL_JUCE_MODULES_DIR}")
    target_compile_definitions (${target} PUBLIC ${_juce_definitions})
    foreach (module IN LISTS ARGN)
        target_compile_definitions (${target} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_compile_features (${target} PUBLIC cxx_std_17)
    # Third-party code: its warnings are not ours to fix.
    if (MSVC)
        target_compile_options (${target} PRIVATE /W0)
    else()
        target_compile_options (${target} PRIVATE -w)
    endif()
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

find_package (Threads REQUIRED)

# What each platform links beside JUCE's own code.
if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Linux: ALSA, X11 and the font and image libraries, found by pkg-config.
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (TARNWELL_JUCE_BASE_DEPS REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules (TARNWELL_JUCE_GUI_DEPS REQUIRED IMPORTED_TARGET
                       alsa freetype2 fontconfig x11 xext xrandr xinerama xcursor libpng libjpeg)
    set (TARNWELL_JUCE_BASE_PLATFORM_LIBS PkgConfig::TARNWELL_JUCE_BASE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)
    set (TARNWELL_JUCE_GUI_PLATFORM_LIBS PkgConfig::TARNWELL_JUCE_GUI_DEPS)
elseif (WIN32)
    # Windows: JUCE's modules name the system libraries they need themselves
    # (#pragma comment (lib, ...)), and its own zlib and image code are built in.
    set (TARNWELL_JUCE_BASE_PLATFORM_LIBS Threads::Threads)
    set (TARNWELL_JUCE_GUI_PLATFORM_LIBS)
else()
    message (FATAL_ERROR "Tarnwell's build is set up for Linux and Windows, not ${CMAKE_SYSTEM_NAME}")
endif()

_tarnwell_juce_library (tarnwell_juce_base juce_core juce_audio_basics juce_audio_formats)
target_link_libraries (tarnwell_juce_base PUBLIC ${TARNWELL_JUCE_BASE_PLATFORM_LIBS})

_tarnwell_juce_library (tarnwell_juce_gui juce_events juce_data_structures juce_graphics
                        juce_gui_basics juce_audio_devices)
target_link_libraries (tarnwell_juce_gui PUBLIC tarnwell_juce_base ${TARNWELL_JUCE_GUI_PLATFORM_LIBS})

# JUCE's audio device selector (juce_audio_utils) and what it stands on; the
# window's audio settings only, so the command-line tool stays without it.
_tarnwell_juce_library (tarnwell_juce_audio_utils juce_gui_extra juce_audio_processors juce_audio_utils)
target_link_libraries (tarnwell_juce_audio_utils PUBLIC tarnwell_juce_gui)
