# Corrections to JUCE's own code, carried by the project as patches
# (cmake/juce-corrections/<JUCE version>/*.patch; what each one mends, why and
# for which versions: cmake/juce-corrections/README.md).
#
# Installed files are never edited. When the JUCE version in use has patches,
# the configure step copies the whole of that JUCE (all of its modules, so that
# no binary mixes corrected and uncorrected JUCE code) into the build tree,
# applies the patches there and builds from the copy. A version without patches
# is used where it stands. The copy is made again only when the JUCE source or
# a patch changes.

set(KNAR_JUCE_CORRECTIONS_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-corrections")

find_program(KNAR_PATCH_PROGRAM patch)

# Copies the contents of `source` into `copy_root`/`subfolder` and applies the
# patches of `version` there, paths in the patches being relative to
# `copy_root` (a JUCE source tree: modules/juce_core/...). Sets `out_patched`
# to TRUE if there were any.
function(_knar_copy_and_correct_juce version source subfolder copy_root out_patched)
    file(GLOB patches LIST_DIRECTORIES false "${KNAR_JUCE_CORRECTIONS_DIR}/${version}/*.patch")
    list(SORT patches)

    if(NOT patches)
        message(STATUS "JUCE ${version}: no corrections to apply")
        set(${out_patched} FALSE PARENT_SCOPE)
        return()
    endif()

    if(NOT KNAR_PATCH_PROGRAM)
        message(FATAL_ERROR "JUCE ${version} needs the project's corrections, which need 'patch' (apt install patch)")
    endif()

    # What the copy was made from: the source's location and every patch's text.
    set(fingerprint "${source}")
    foreach(p IN LISTS patches)
        file(SHA256 "${p}" digest)
        string(APPEND fingerprint ";${p}=${digest}")
    endforeach()

    set(stamp "${copy_root}/.knar-corrections")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
        if(previous STREQUAL fingerprint)
            set(${out_patched} TRUE PARENT_SCOPE)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${copy_root}")
    file(MAKE_DIRECTORY "${copy_root}/${subfolder}")
    file(COPY "${source}/" DESTINATION "${copy_root}/${subfolder}")

    foreach(p IN LISTS patches)
        get_filename_component(name "${p}" NAME)
        execute_process(COMMAND "${KNAR_PATCH_PROGRAM}" --batch --forward --quiet -p1 -d "${copy_root}" -i "${p}"
                        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "JUCE ${version}: the correction ${name} does not apply:\n${output}")
        endif()
        message(STATUS "JUCE ${version}: applied ${name}")
    endforeach()

    file(WRITE "${stamp}" "${fingerprint}")
    set(${out_patched} TRUE PARENT_SCOPE)
endfunction()

# For a JUCE source tree (KNAR_JUCE_DIR): sets `out_dir` to the tree to build,
# the corrected copy or the tree itself.
function(knar_corrected_juce_tree juce_dir out_dir)
    file(STRINGS "${juce_dir}/modules/juce_core/system/juce_StandardHeader.h" lines
         REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER)[ \t]+[0-9]+")
    set(parts "")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "[0-9]+$" number "${line}")
        list(APPEND parts "${number}")
    endforeach()
    list(JOIN parts "." version)

    set(copy_root "${CMAKE_BINARY_DIR}/juce-corrected/JUCE-${version}")
    _knar_copy_and_correct_juce("${version}" "${juce_dir}" "" "${copy_root}" patched)

    if(patched)
        set(${out_dir} "${copy_root}" PARENT_SCOPE)
    else()
        set(${out_dir} "${juce_dir}" PARENT_SCOPE)
    endif()
endfunction()

# For an installed JUCE package (Debian's): finds its CMake package and, when
# it needs corrections, writes a package beside the corrected copy of its
# modules. Sets `out_config_dir` to the folder of the package to load, or to ""
# for the installed one.
function(knar_corrected_juce_package version out_config_dir)
    find_path(KNAR_INSTALLED_JUCE_CONFIG_DIR JUCEConfig.cmake
              PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${version}" "lib/cmake/JUCE-${version}"
              DOC "The installed JUCE package's CMake folder")
    set(config_dir "${KNAR_INSTALLED_JUCE_CONFIG_DIR}")
    set(${out_config_dir} "" PARENT_SCOPE)

    if(NOT config_dir)
        return()   # find_package reports it
    endif()

    file(STRINGS "${config_dir}/JUCEConfig.cmake" modules_line REGEX "set\\(JUCE_MODULES_DIR \"[^\"]+\"")
    string(REGEX REPLACE ".*set\\(JUCE_MODULES_DIR \"([^\"]+)\".*" "\\1" modules_dir "${modules_line}")

    # The copy is laid out as a source tree is: <root>/modules.
    set(copy_root "${CMAKE_BINARY_DIR}/juce-corrected/JUCE-${version}")
    _knar_copy_and_correct_juce("${version}" "${modules_dir}" "modules" "${copy_root}" patched)

    if(NOT patched)
        return()
    endif()

    # The package itself, loading the corrected modules instead of the installed ones.
    set(package_dir "${CMAKE_BINARY_DIR}/juce-corrected/package/JUCE-${version}")
    file(GLOB package_files "${config_dir}/*")
    file(COPY ${package_files} DESTINATION "${package_dir}")
    file(READ "${config_dir}/JUCEConfig.cmake" config)
    string(REPLACE "${modules_dir}" "${copy_root}/modules" config "${config}")
    file(WRITE "${package_dir}/JUCEConfig.cmake" "${config}")

    set(${out_config_dir} "${package_dir}" PARENT_SCOPE)
endfunction()
