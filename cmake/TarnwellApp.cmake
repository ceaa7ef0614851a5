# The GUI: the application shell, the main component and its resources.

add_library (tarnwell_ui STATIC
    app/TarnwellApplication.cpp
    app/MainWindow.cpp
    ui/MainComponent.cpp
    ui/DarkLookAndFeel.cpp)
target_include_directories (tarnwell_ui PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries (tarnwell_ui PUBLIC tarnwell_core tarnwell_juce_gui PRIVATE tarnwell_warnings)

add_executable (Tarnwell app/Main.cpp)
target_link_libraries (Tarnwell PRIVATE tarnwell_ui tarnwell_warnings)
