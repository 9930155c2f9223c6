# Use ccache for every compiler launch when it is installed.
find_program(KNAR_CCACHE_PROGRAM ccache)

if(KNAR_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${KNAR_CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${KNAR_CCACHE_PROGRAM}")
    message(STATUS "Using ccache: ${KNAR_CCACHE_PROGRAM}")
endif()
