# Adds the parameters' units to the LV2 bundle's dsp.ttl, which JUCE's LV2
# helper writes without them. Run as a script after that helper:
#   cmake -DTTL=<bundle>/dsp.ttl -P KnarLv2Units.cmake
# Threshold and Makeup are in dB, Attack and Release in ms, Mix in %; Ratio
# (n:1) and Bypass have no unit.

file(READ "${TTL}" ttl)

foreach(pair "Threshold=db" "Makeup=db" "Attack=ms" "Release=ms" "Mix=pc")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 label)
    list(GET pair 1 unit)

    set(labelLine "\trdfs:label \"${label}\" ;\n")
    set(unitLine "\tunits:unit units:${unit} ;\n")

    string(FIND "${ttl}" "${labelLine}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${TTL}: no parameter labelled ${label}")
    endif()

    string(FIND "${ttl}" "${labelLine}${unitLine}" done)
    if(done EQUAL -1)
        string(REPLACE "${labelLine}" "${labelLine}${unitLine}" ttl "${ttl}")
    endif()
endforeach()

file(WRITE "${TTL}" "${ttl}")
