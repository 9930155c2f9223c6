# Brings in JUCE and builds its modules exactly once, as the static library
# `knar_juce`, which the plugin, the host `knar`, the tests and the benchmarks
# all link. Every JUCE configuration flag lives here, so that all of them see
# the same class layouts.
#
# JUCE comes from the installed package (Debian's juce-modules-source, 7.0.5)
# unless KNAR_JUCE_DIR names a JUCE source checkout (JUCE 8 on macOS, the
# upstream JUCE 7.0.5 release for Windows). Either way, the project's
# corrections to JUCE's code are applied first (KnarJuceCorrections.cmake).

include(KnarJuceCorrections)

if(KNAR_JUCE_DIR)
    knar_corrected_juce_tree("${KNAR_JUCE_DIR}" knar_juce_tree)
    add_subdirectory("${knar_juce_tree}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    set(KNAR_JUCE_SYSTEM_PACKAGE OFF)
else()
    knar_corrected_juce_package(7.0.5 knar_juce_package_dir)
    if(knar_juce_package_dir)
        find_package(JUCE 7.0.5 CONFIG REQUIRED PATHS "${knar_juce_package_dir}" NO_DEFAULT_PATH)
    else()
        find_package(JUCE 7.0.5 CONFIG REQUIRED)
    endif()
    set(KNAR_JUCE_SYSTEM_PACKAGE ON)
endif()

set(KNAR_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_audio_basics
    juce_audio_formats
    juce_audio_processors)

add_library(knar_juce STATIC)

foreach(module IN LISTS KNAR_JUCE_MODULES)
    target_link_libraries(knar_juce PRIVATE juce::${module})
endforeach()

target_link_libraries(knar_juce PRIVATE juce::juce_recommended_config_flags)

# Flags that change what the JUCE headers declare: public, so that every
# consumer compiles against the same configuration.
target_compile_definitions(knar_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    "$<$<CONFIG:Debug>:DEBUG=1>"
    "$<$<CONFIG:Debug>:_DEBUG=1>"
    "$<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>"
    "$<$<NOT:$<CONFIG:Debug>>:_NDEBUG=1>"
    "$<$<PLATFORM_ID:Linux>:LINUX=1>")

foreach(module IN LISTS KNAR_JUCE_MODULES)
    target_compile_definitions(knar_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

get_target_property(KNAR_JUCE_MODULES_DIR juce::juce_core INTERFACE_JUCE_MODULE_PATH)
file(STRINGS "${KNAR_JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" knar_juce_major_line
     REGEX "^#define JUCE_MAJOR_VERSION[ \t]+[0-9]+")
string(REGEX MATCH "[0-9]+$" KNAR_JUCE_MAJOR_VERSION "${knar_juce_major_line}")
message(STATUS "Building against JUCE ${KNAR_JUCE_MAJOR_VERSION} modules in ${KNAR_JUCE_MODULES_DIR}")

# JUCE 7 shows its splash screen unless told not to; JUCE 8 has none, and
# names the flag as ignored when it is given.
if(KNAR_JUCE_MAJOR_VERSION LESS 8)
    target_compile_definitions(knar_juce PUBLIC JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

set(KNAR_VST3_SDK_DIR "${KNAR_JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_include_directories(knar_juce SYSTEM INTERFACE "${KNAR_JUCE_MODULES_DIR}" "${KNAR_VST3_SDK_DIR}")

# The LV2 SDK's headers, for the LV2 wrapper and for hosting LV2.
get_target_property(knar_lv2_sdk_dirs juce::juce_lilv_headers INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(knar_juce SYSTEM INTERFACE ${knar_lv2_sdk_dirs})

if(KNAR_JUCE_SYSTEM_PACKAGE)
    # Debian's JUCE ships without its bundled codec and image sources: use the
    # system's (JUCE's Ogg and FLAC readers call into libogg directly).
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KNAR_CODECS REQUIRED IMPORTED_TARGET
                      flac vorbisenc vorbisfile vorbis ogg libpng libjpeg zlib)
    target_compile_definitions(knar_juce PUBLIC
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0)
    target_link_libraries(knar_juce PUBLIC PkgConfig::KNAR_CODECS)
endif()

# The modules' own link requirements (X11 headers, freetype, pthread, dl...).
foreach(module IN LISTS KNAR_JUCE_MODULES)
    get_target_property(knar_module_libs juce::${module} INTERFACE_LINK_LIBRARIES)
    if(knar_module_libs)
        foreach(lib IN LISTS knar_module_libs)
            if(NOT lib MATCHES "^juce::juce_" AND NOT lib MATCHES "^juce_")
                target_link_libraries(knar_juce PUBLIC ${lib})
            endif()
        endforeach()
    endif()
endforeach()

find_package(Threads REQUIRED)
target_link_libraries(knar_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

# Warning flags for the project's own code (JUCE's recommended set).
add_library(knar_warnings INTERFACE)
target_link_libraries(knar_warnings INTERFACE juce::juce_recommended_warning_flags)
if(KNAR_WARNINGS_AS_ERRORS)
    target_compile_options(knar_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Werror>)
endif()
