# Finds PortMidi (with its PortTime clock). Debian's libportmidi-dev ships neither a CMake
# config nor a pkg-config file.
#
# Imported targets:
#   PortMidi::Headers   include directory only (for code that calls PortMidi but leaves the
#                       choice of implementation to whoever links it)
#   PortMidi::PortMidi  the real libraries, portmidi and porttime, with the headers
find_path(PortMidi_INCLUDE_DIR NAMES portmidi.h)
find_library(PortMidi_LIBRARY NAMES portmidi)
find_library(PortMidi_PortTime_LIBRARY NAMES porttime)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(PortMidi
    REQUIRED_VARS PortMidi_INCLUDE_DIR PortMidi_LIBRARY PortMidi_PortTime_LIBRARY)

if(PortMidi_FOUND)
    if(NOT TARGET PortMidi::Headers)
        add_library(PortMidi::Headers INTERFACE IMPORTED)
        set_target_properties(PortMidi::Headers PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES "${PortMidi_INCLUDE_DIR}")
    endif()
    if(NOT TARGET PortMidi::PortMidi)
        add_library(PortMidi::PortMidi INTERFACE IMPORTED)
        set_target_properties(PortMidi::PortMidi PROPERTIES
            INTERFACE_LINK_LIBRARIES
                "PortMidi::Headers;${PortMidi_LIBRARY};${PortMidi_PortTime_LIBRARY}")
    endif()
endif()
mark_as_advanced(PortMidi_INCLUDE_DIR PortMidi_LIBRARY PortMidi_PortTime_LIBRARY)
