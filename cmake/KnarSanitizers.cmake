# Builds every target with the sanitizers named in KNAR_SANITIZERS, JUCE's
# modules (knar_juce) and the VST3 bundle included, so that a report can come
# from any frame of a call. Include this before any target is created.
#
#   -DKNAR_SANITIZERS="address;undefined"   AddressSanitizer (with its leak
#                                           checker) and UndefinedBehaviorSanitizer
#   -DKNAR_SANITIZERS=thread                ThreadSanitizer
#
# Every undefined-behaviour report is fatal (-fno-sanitize-recover=all, and
# halt_on_error=1 at run time, see scripts/reliability.sh), so a test run with
# a report fails. Works with gcc and clang.

set(KNAR_SANITIZERS "" CACHE STRING
    "Sanitizers to build every target with, e.g. \"address;undefined\" or \"thread\"")

if(KNAR_SANITIZERS)
    list(JOIN KNAR_SANITIZERS "," knar_sanitizer_list)

    if("thread" IN_LIST KNAR_SANITIZERS AND "address" IN_LIST KNAR_SANITIZERS)
        message(FATAL_ERROR "KNAR_SANITIZERS: thread and address cannot be combined")
    endif()

    set(knar_sanitizer_flags -fsanitize=${knar_sanitizer_list} -fno-omit-frame-pointer -g1)

    if("undefined" IN_LIST KNAR_SANITIZERS)
        list(APPEND knar_sanitizer_flags -fno-sanitize-recover=all)
    endif()

    add_compile_options(${knar_sanitizer_flags})
    add_link_options(-fsanitize=${knar_sanitizer_list})

    message(STATUS "Sanitizers: ${knar_sanitizer_list}")

    # Adjustments to targets made elsewhere, once they all exist.
    function(knar_adjust_sanitized_targets)
        # clang links the sanitizer runtime statically into executables only;
        # a plugin module leaves its symbols to the host that loads it. JUCE
        # links the VST3 module with --no-undefined, so allow them there.
        if(TARGET Knar_VST3 AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            target_link_options(Knar_VST3 PRIVATE "LINKER:-z,undefs")
        endif()

        # JUCE's own code has a few known undefined-behaviour reports (null
        # with a length of 0 to memcmp in juce::MemoryBlock, negative samples
        # shifted left in its FLAC writer). Its checks are built recoverable so
        # that scripts/sanitizers/ubsan.supp can name those; every other report
        # still halts the run (halt_on_error=1).
        if(TARGET knar_juce AND "undefined" IN_LIST KNAR_SANITIZERS)
            target_compile_options(knar_juce PRIVATE -fsanitize-recover=undefined)
        endif()
    endfunction()

    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL knar_adjust_sanitized_targets)
endif()

# The fuzzers need coverage feedback from the code they reach (the plugin and
# JUCE's ValueTree), not only from the fuzz target itself.
if(KNAR_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
