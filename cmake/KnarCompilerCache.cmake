# Use ccache for every compiler launch when it is installed. Paths inside the
# checkout are hashed relative to it, so that builds of other checkouts and
# other build folders (the JUCE 8 leg, the sanitizer builds) share the cache
# where their flags agree.
#
# The launcher is one small script in the build folder, not a command with
# arguments: JUCE 8 hands the launcher on to the configure step of its own
# helper (juceaide) as a single value, which a list would break.
find_program(KNAR_CCACHE_PROGRAM ccache)

if(KNAR_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(knar_launcher "${CMAKE_BINARY_DIR}/knar-ccache")
    file(WRITE "${knar_launcher}"
         "#!/bin/sh\nCCACHE_BASEDIR='${PROJECT_SOURCE_DIR}' exec '${KNAR_CCACHE_PROGRAM}' \"$@\"\n")
    file(CHMOD "${knar_launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER "${knar_launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${knar_launcher}")
    message(STATUS "Using ccache: ${KNAR_CCACHE_PROGRAM}")
endif()
