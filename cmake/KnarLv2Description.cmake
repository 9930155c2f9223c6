# Completes the LV2 bundle's description, which JUCE's LV2 helper writes
# without what hosts need to present the plug-in well. Run as a script after
# that helper:
#   cmake -DBUNDLE=<bundle folder> -P KnarLv2Description.cmake
# Running it again on a completed bundle changes nothing.
#
# dsp.ttl:
# - the parameters' units: Threshold and Makeup in dB, Attack and Release in
#   ms, Mix in % (Ratio, n:1, and Bypass have no unit);
# - Bypass is a switch: its range is atom:Bool (hosts such as Ardour make a
#   property a switch only then; the plug-in reads a boolean as 0 or 1);
# - the plug-in's class is lv2:CompressorPlugin, so that hosts file it with
#   the compressors.
# manifest.ttl:
# - each of the five programs (LV2 presets) carries an rdfs:comment with its
#   values: hosts take a preset with a comment for one of the plug-in's own
#   (Ardour then neither offers to delete it nor rewrites the bundle), and show
#   the comment.

set(dsp "${BUNDLE}/dsp.ttl")
set(manifest "${BUNDLE}/manifest.ttl")

# Replaces the first `from` inside the block that starts with `subject` (up to
# the next blank line) by `to`, unless the block already holds `to`.
function(knar_edit_block text_var subject from to)
    set(text "${${text_var}}")
    string(FIND "${text}" "${subject}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${BUNDLE}: no description block '${subject}'")
    endif()

    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "\n\n" length)
    if(length EQUAL -1)
        string(LENGTH "${rest}" length)
    endif()
    string(SUBSTRING "${rest}" 0 ${length} block)

    string(FIND "${block}" "${to}" done)
    if(NOT done EQUAL -1)
        return()
    endif()

    string(FIND "${block}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${BUNDLE}: '${subject}' has no '${from}'")
    endif()

    string(LENGTH "${from}" fromLength)
    string(SUBSTRING "${block}" 0 ${at} before)
    math(EXPR after "${at} + ${fromLength}")
    string(SUBSTRING "${block}" ${after} -1 tail)
    string(LENGTH "${block}" blockLength)
    math(EXPR blockEnd "${start} + ${blockLength}")
    string(SUBSTRING "${text}" 0 ${start} head)
    string(SUBSTRING "${text}" ${blockEnd} -1 trailer)

    set(${text_var} "${head}${before}${to}${tail}${trailer}" PARENT_SCOPE)
endfunction()

file(READ "${dsp}" ttl)

foreach(pair "threshold=db" "makeup=db" "attack=ms" "release=ms" "mix=pc")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 symbol)
    list(GET pair 1 unit)
    string(SUBSTRING "${symbol}" 0 1 initial)
    string(TOUPPER "${initial}" initial)
    string(SUBSTRING "${symbol}" 1 -1 label)
    set(labelLine "\trdfs:label \"${initial}${label}\" ;\n")
    knar_edit_block(ttl "plug:${symbol}\n" "${labelLine}" "${labelLine}\tunits:unit units:${unit} ;\n")
endforeach()

knar_edit_block(ttl "plug:bypass\n" "\trdfs:range atom:Float ;" "\trdfs:range atom:Bool ;")
knar_edit_block(ttl "<urn:zuv:knar>\n" "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:CompressorPlugin ;")

file(WRITE "${dsp}" "${ttl}")

file(READ "${manifest}" ttl)

# The programs' values, as plugin/Presets.cpp holds them (a test compares the two).
foreach(preset
        "Vocal Level=threshold -20 dB, ratio 3:1, attack 8 ms, release 120 ms, makeup 4 dB, mix 100 %"
        "Drum Smack=threshold -16 dB, ratio 4:1, attack 25 ms, release 140 ms, makeup 3 dB, mix 70 %"
        "Bus Glue=threshold -12 dB, ratio 2:1, attack 30 ms, release 200 ms, makeup 1.5 dB, mix 100 %"
        "Bass Control=threshold -22 dB, ratio 6:1, attack 5 ms, release 90 ms, makeup 4 dB, mix 100 %"
        "Squash=threshold -28 dB, ratio 12:1, attack 3 ms, release 250 ms, makeup 6 dB, mix 100 %")
    string(FIND "${preset}" "=" split)
    string(SUBSTRING "${preset}" 0 ${split} label)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${preset}" ${split} -1 values)

    set(labelLine "\trdfs:label \"${label}\" ;\n")
    string(FIND "${ttl}" "${labelLine}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${manifest}: no preset labelled ${label}")
    endif()

    set(commentLine "\trdfs:comment \"ZUV KNAR factory preset: ${values}\" ;\n")
    string(FIND "${ttl}" "${labelLine}${commentLine}" done)
    if(done EQUAL -1)
        string(REPLACE "${labelLine}" "${labelLine}${commentLine}" ttl "${ttl}")
    endif()
endforeach()

file(WRITE "${manifest}" "${ttl}")
