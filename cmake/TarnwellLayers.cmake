# The layers point one way (engine <- export <- ui <- app; cli on engine and
# export), and the build keeps them so: no target has the source root on its
# include path. Each layer's target instead sees a folder of its own that holds
# only a link to its source folder, so "engine/SweepGenerator.h" resolves for
# whatever links tarnwell_engine, and "ui/MainComponent.h" fails to compile
# anywhere below ui.
#
#   tarnwell_layer_includes (<target> <folder>)
#       puts <folder> (a folder of the source root) on <target>'s include path
#       for the target itself and for whatever links it.
#   tarnwell_layer_facts_header (<target> <folder> <json file> <namespace>)
#       generates <folder>/facts/<namespace>.h from the JSON file (see
#       TarnwellFacts.cmake) on <target>'s include path, included as
#       "<folder>/facts/<namespace>.h".

include (TarnwellFacts)

set (TARNWELL_LAYERS_DIR "${PROJECT_BINARY_DIR}/layers")

function (tarnwell_layer_includes target folder)
    set (root "${TARNWELL_LAYERS_DIR}/${folder}")
    set (link "${root}/${folder}")
    if (NOT IS_SYMLINK "${link}")
        file (MAKE_DIRECTORY "${root}")
        file (CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" RESULT failed SYMBOLIC)
        if (failed)
            # Where links cannot be made (Windows without the right), the build
            # still works but no longer catches an include that climbs.
            message (WARNING "${folder}: cannot link into ${root} (${failed}); "
                             "its layer is not checked by this build")
            set (root "${PROJECT_SOURCE_DIR}")
        endif()
    endif()
    get_target_property (type ${target} TYPE)
    if (type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories (${target} INTERFACE "${root}")
    else()
        target_include_directories (${target} PUBLIC "${root}")
    endif()
endfunction()

function (tarnwell_layer_facts_header target folder json_file namespace)
    set (root "${PROJECT_BINARY_DIR}/generated/${folder}")
    tarnwell_facts_header ("${json_file}" "${root}/${folder}/facts/${namespace}.h" ${namespace})
    get_target_property (type ${target} TYPE)
    if (type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories (${target} INTERFACE "${root}")
    else()
        target_include_directories (${target} PUBLIC "${root}")
    endif()
endfunction()
