# Use ccache for every compiler launch when it is installed. Paths inside the
# checkout are hashed relative to it, so that builds of other checkouts and
# other build folders (the JUCE 8 leg, the sanitizer builds) share the cache
# where their flags agree.
find_program(KNAR_CCACHE_PROGRAM ccache)

if(KNAR_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(knar_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "${KNAR_CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${knar_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${knar_launcher})
    message(STATUS "Using ccache: ${KNAR_CCACHE_PROGRAM}")
endif()
