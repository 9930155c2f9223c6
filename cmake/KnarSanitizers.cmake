# Builds every target with the sanitizers named in KNAR_SANITIZERS, JUCE's
# modules (knar_juce) and the VST3 bundle included, so that a report can come
# from any frame of a call. Include this before any target is created.
#
#   -DKNAR_SANITIZERS="address;undefined"   AddressSanitizer (with its leak
#                                           checker) and UndefinedBehaviorSanitizer
#   -DKNAR_SANITIZERS=thread                ThreadSanitizer
#
# Every undefined-behaviour report is fatal (-fno-sanitize-recover=all), so a
# test run with a report fails. Works with gcc and clang.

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
endif()

# The fuzzers need coverage feedback from the code they reach (the plugin and
# JUCE's ValueTree), not only from the fuzz target itself.
if(KNAR_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
