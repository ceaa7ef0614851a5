# The GUI: the application shell, the main component and its resources.

include (GNUInstallDirs)

# The rendered sizes of the desktop icon (Linux).
set (TARNWELL_ICON_SIZES 16 24 32 48 64 128 256 512)

# The window icon, embedded the way juceaide would embed it (BinaryData.h).
set (TARNWELL_BINARY_DATA_INPUTS "${CMAKE_CURRENT_SOURCE_DIR}/resources/appicon.svg")
set (TARNWELL_BINARY_DATA_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
add_custom_command (
    OUTPUT "${TARNWELL_BINARY_DATA_DIR}/BinaryData.h" "${TARNWELL_BINARY_DATA_DIR}/BinaryData.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT_DIR=${TARNWELL_BINARY_DATA_DIR}"
            "-DINPUTS=${TARNWELL_BINARY_DATA_INPUTS}"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedBinaryData.cmake"
    DEPENDS ${TARNWELL_BINARY_DATA_INPUTS} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/EmbedBinaryData.cmake"
    COMMENT "Embedding the program's resources"
    VERBATIM)

# The window's components, on the exporter and the engine.
add_library (tarnwell_ui STATIC
    ui/MainComponent.cpp
    ui/DarkLookAndFeel.cpp
    ui/NativeWindowStyle.cpp
    ui/ValidationHighlight.cpp
    ui/AudioSettingsPanel.cpp
    ui/ImpulseResponseView.cpp
    ui/ImpulseResponseWindow.cpp
    ui/InputLevelMeter.cpp
    ui/MeasurementOutcome.cpp
    ui/MeasurementWorkflow.cpp
    ui/ResponsePlot.cpp
    ui/TimeFrequencyView.cpp
    ui/JobRunner.cpp
    ui/GatedResponseWorker.cpp
    ui/CheckedSlider.cpp
    ui/FocusRing.cpp
    ui/MeasurementList.cpp
    ui/MeasurementCsv.cpp
    ui/CsvExport.cpp
    ui/MeasurementStore.cpp
    ui/AnalysisTabs.cpp
    ui/DistortionView.cpp
    ui/RoomAcousticsView.cpp
    ui/X11EventQueueWatch.cpp
)
tarnwell_layer_includes (tarnwell_ui ui)
# The window's layout and the sample rates offered: one JSON file each, read
# by the tests as well.
tarnwell_layer_facts_header (tarnwell_ui ui resources/facts/layout.json LayoutData)
tarnwell_layer_facts_header (tarnwell_ui ui resources/facts/sample_rates.json SampleRateData)
tarnwell_layer_facts_header (tarnwell_ui ui resources/facts/settings_panel.json SettingsPanelData)
target_link_libraries (tarnwell_ui PUBLIC tarnwell_engine tarnwell_export tarnwell_device tarnwell_juce_gui tarnwell_juce_audio_utils PRIVATE tarnwell_warnings)

# The application shell: the application object, the main window, its icon.
add_library (tarnwell_app STATIC
    app/TarnwellApplication.cpp
    app/MainWindow.cpp
    "${TARNWELL_BINARY_DATA_DIR}/BinaryData.cpp"
)
tarnwell_layer_includes (tarnwell_app app)
target_include_directories (tarnwell_app PRIVATE "${TARNWELL_BINARY_DATA_DIR}")
target_link_libraries (tarnwell_app PUBLIC tarnwell_ui PRIVATE tarnwell_warnings)

add_executable (Tarnwell app/Main.cpp)
target_link_libraries (Tarnwell PRIVATE tarnwell_app tarnwell_warnings)

# The version record and the manifest carry the project's version; generated on
# every platform (so that the tests can read them), compiled on Windows only.
set (TARNWELL_RESOURCE_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources")
set (TARNWELL_RESOURCE_BINARY_DIR "${CMAKE_CURRENT_BINARY_DIR}/resources")
configure_file (resources/Tarnwell.rc.in "${TARNWELL_RESOURCE_BINARY_DIR}/Tarnwell.rc" @ONLY)
configure_file (resources/Tarnwell.manifest.in "${TARNWELL_RESOURCE_BINARY_DIR}/Tarnwell.manifest" @ONLY)

if (WIN32)
    # Windows: version record, icon groups and manifest of the program file.
    target_sources (Tarnwell PRIVATE "${TARNWELL_RESOURCE_BINARY_DIR}/Tarnwell.rc")
    if (MSVC)
        # The linker merges it into the manifest it embeds anyway.
        target_sources (Tarnwell PRIVATE "${TARNWELL_RESOURCE_BINARY_DIR}/Tarnwell.manifest")
    else()
        set_property (SOURCE "${TARNWELL_RESOURCE_BINARY_DIR}/Tarnwell.rc" APPEND PROPERTY
                      COMPILE_DEFINITIONS TARNWELL_RC_MANIFEST)
    endif()
    set_target_properties (Tarnwell PROPERTIES WIN32_EXECUTABLE TRUE)
endif()

install (TARGETS Tarnwell RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if (CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Linux: the menu entry and the icon theme's sizes, rendered from the SVG.
    install (FILES resources/appicon.svg
             DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
             RENAME tarnwell.svg)
    install (FILES resources/tarnwell.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

    find_program (TARNWELL_RSVG_CONVERT rsvg-convert)
    if (NOT TARNWELL_RSVG_CONVERT)
        message (WARNING "rsvg-convert (librsvg2-bin) not found: the rendered desktop icons "
                         "(PNG sizes) are skipped; only the scalable icon is installed. "
                         "scripts/setup.sh installs it.")
    else()
        set (icon_theme_dir "${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor")
        set (icon_files)
        foreach (size IN LISTS TARNWELL_ICON_SIZES)
            set (icon "${icon_theme_dir}/${size}x${size}/apps/tarnwell.png")
            add_custom_command (
                OUTPUT "${icon}"
                COMMAND "${CMAKE_COMMAND}" -E make_directory "${icon_theme_dir}/${size}x${size}/apps"
                COMMAND "${TARNWELL_RSVG_CONVERT}" --width ${size} --height ${size} --format png
                        --output "${icon}" "${CMAKE_CURRENT_SOURCE_DIR}/resources/appicon.svg"
                DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/appicon.svg"
                COMMENT "Rendering the ${size}x${size} desktop icon"
                VERBATIM)
            list (APPEND icon_files "${icon}")
            install (FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
        endforeach()
        add_custom_target (tarnwell_desktop_icons ALL DEPENDS ${icon_files})
    endif()
endif()
