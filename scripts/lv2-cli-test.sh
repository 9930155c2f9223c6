#!/usr/bin/env bash
# Debian's command-line LV2 processors, each applying the plug-in to a sound
# file with values given on its command line:
#
#   scripts/lv2-cli-test.sh BUNDLE.lv2 KNAR
#
# lv2apply (lilv-utils), lv2file, lv2proc, ecasound (-elv2), ffmpeg (its lv2
# filter) and gst-launch-1.0 (GStreamer's lv2 plug-in), each its own kind of
# host: lv2apply gives the plug-in no feature at all and runs it one frame at
# a time, lv2file here in runs of 20000 frames, ffmpeg in place (the outputs
# on the inputs' buffers). Each renders knar's demo signal (stereo, 32-bit
# float, 48 kHz) at the defaults, with all six parameters away from their
# defaults, with `enabled 0` (the plug-in's own bypass) over a heavy setting,
# and a mono file fed to both inputs, to 32-bit float: the output equals
# `knar render` with the same values, sample for sample.
#
# Runs with a private HOME and LV2_PATH. A processor that is not installed is
# left out; after the others have run, the test exits 77 with one line naming
# the missing ones.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
source "$here/scripts/host-test-lib.sh"

bundle="$(absolute "$1")"
knar="$(absolute "$2")"

uri="urn:zuv:knar"
element="urn-zuv-knar"   # GStreamer's element for the plug-in: its URI, made a name
controls=(threshold ratio attack release makeup mix enabled)   # the control inputs, in port order

make_work
private_home "$bundle"
export GST_REGISTRY="$work/gst-registry.bin"   # scanned anew, with this LV2_PATH

# present PROCESSOR: PROCESSOR is installed, with what it needs to host an LV2.
present () {
    case "$1" in
        ffmpeg) command -v ffmpeg > /dev/null && ffmpeg -hide_banner -h filter=lv2 2>&1 | grep -q "^Filter lv2" ;;
        gstreamer) command -v gst-launch-1.0 > /dev/null && gst-inspect-1.0 lv2 > /dev/null 2>&1 \
                       && gst-inspect-1.0 wavparse > /dev/null 2>&1 ;;
        *) command -v "$1" > /dev/null ;;
    esac
}

declare -A package=([lv2apply]=lilv-utils [lv2file]=lv2file [lv2proc]=lv2proc [ecasound]=ecasound
                    [ffmpeg]=ffmpeg [gstreamer]="gstreamer1.0-tools gstreamer1.0-plugins-bad")
processors=() missing=""
for processor in lv2apply lv2file lv2proc ecasound ffmpeg gstreamer; do
    if present "$processor"; then
        processors+=("$processor")
    else
        missing+="${missing:+, }$processor (${package[$processor]})"
    fi
done
[ ${#processors[@]} -gt 0 ] || skip "the command-line LV2 processors: none is installed: $missing"

# render_PROCESSOR CHANNELS IN.wav OUT.wav [SYMBOL=VALUE...]: the plug-in
# applied to IN (of CHANNELS channels, 1 or 2) by PROCESSOR, with those
# values, into OUT as 32-bit float. A mono file's channel goes to both inputs.

render_lv2apply () {   # writes IN's format; repeats a mono file's channel on each input
    local args=() setting
    for setting in "${@:4}"; do args+=(-c "${setting%%=*}" "${setting#*=}"); done
    lv2apply -i "$2" -o "$3" "${args[@]}" "$uri"
}

render_lv2file () {    # writes IN's format; a mono file only with its connections given
    local args=(-b 20000) setting
    [ "$1" = 2 ] || args+=(-c 1:audio_in_1 -c 1:audio_in_2)
    for setting in "${@:4}"; do args+=(-p "${setting%%=*}:${setting#*=}"); done
    lv2file -i "$2" -o "$3" "${args[@]}" "$uri"
}

render_lv2proc () {    # writes IN's format
    local args=() setting
    for setting in "${@:4}"; do args+=(-c "${setting%%=*}:${setting#*=}"); done
    lv2proc -i "$2" -o "$3" "${args[@]}" "$uri"
}

render_ecasound () {   # the values by position; on its own a mono file's channel feeds the first input only
    local -A value=()
    local values="" setting symbol copy=()
    for setting in "${@:4}"; do value[${setting%%=*}]="${setting#*=}"; done
    for symbol in "${controls[@]}"; do values+=",${value[$symbol]}"; done
    [ "$1" = 2 ] || copy=("-chcopy:1,2")
    rm -f "$3"   # ecasound writes into an existing file, keeping its format
    ecasound -q -f:f32_le,2,48000 -i "$2" -o "$3" "${copy[@]}" "-elv2:$uri$values"
}

render_ffmpeg () {     # on its own ffmpeg turns mono into stereo 3 dB down
    local filter="" values="" setting
    [ "$1" = 2 ] || filter="pan=stereo|c0=c0|c1=c0,"
    for setting in "${@:4}"; do values+="|$setting"; done
    filter+="lv2=p=${uri//:/\\\\:}"   # the URI's colons escaped for the graph and for the option
    [ -z "$values" ] || filter+=":c=${values#|}"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$2" -af "$filter" -c:a pcm_f32le "$3"
}

render_gstreamer () {  # audioconvert repeats a mono file's channel on both inputs
    local properties=() setting enabled=true
    # GStreamer makes a toggled port a boolean property that is false unless
    # set, whatever the port's default: the plug-in would run bypassed.
    for setting in "${@:4}"; do
        case "$setting" in
            enabled=0) enabled=false ;;
            enabled=*) enabled=true ;;
            *) properties+=("$setting") ;;
        esac
    done
    gst-launch-1.0 -q filesrc location="$2" ! wavparse ! audioconvert \
        ! "$element" "${properties[@]}" enabled="$enabled" ! wavenc ! filesink location="$3"
}

# unable PROCESSOR CHANNELS [SYMBOL=VALUE...]: why PROCESSOR cannot render
# such a case, if it cannot.
unable () {
    local symbol
    case "$1" in
        lv2proc) [ "$2" = 2 ] || echo "it takes only a file with a channel for each of the plug-in's inputs" ;;
        ecasound)
            for symbol in "${controls[@]}"; do
                [[ " ${*:3} " == *" $symbol="* ]] && continue
                echo "it sets each control it is not given to 0, not to the control's default"
                break
            done ;;
    esac
}

# The signal: knar's demo material; a mono file of its left channel, and the
# stereo file knar renders in its place (that channel on both sides). Both as
# plain 32-bit float WAVs: ecasound reads no WAVE_FORMAT_EXTENSIBLE.
mkdir -p "$work/signal"
(cd "$work/signal" && "$knar" demo . > /dev/null)
signal="$work/signal/input.wav"

float_wav () {   # float_wav CHANNELS OUT.wav < SAMPLES: the interleaved samples as a 48 kHz WAV
    perl -e 'local $/; my $data = <STDIN>; my ($channels, $out) = @ARGV;
             open(my $file, ">", $out) or die "$out: $!\n"; binmode $file;
             print $file pack("A4 V A4 A4 V v v V V v v A4 V", "RIFF", 36 + length $data, "WAVE",
                              "fmt ", 16, 3, $channels, 48000, 48000 * 4 * $channels, 4 * $channels, 32,
                              "data", length $data), $data;' "$@"
}
audio_of "$signal" | perl -e 'local $/ = \8; print substr($_, 0, 4) while <STDIN>' | float_wav 1 "$work/mono.wav"
audio_of "$signal" | perl -e 'local $/ = \8; print substr($_, 0, 4) x 2 while <STDIN>' | float_wav 2 "$work/both.wav"

# label|channels|values (port symbols; enabled 0 is knar's bypass 1)
settings="threshold=-30 ratio=8 attack=2 release=300 makeup=6 mix=70 enabled=1"
cases=(
    "the defaults|2|"
    "all six parameters away from their defaults|2|$settings"
    "enabled 0 (the plug-in's bypass) over a heavy setting|2|threshold=-40 ratio=20 attack=0.1 release=5 makeup=12 mix=100 enabled=0"
    "a mono file on both inputs, the parameters away from their defaults|1|$settings"
)

for index in "${!cases[@]}"; do
    IFS='|' read -r label channels values <<< "${cases[$index]}"
    sets=()
    for setting in $values; do
        case "$setting" in
            enabled=*) sets+=(--set "bypass=$((1 - ${setting#enabled=}))") ;;
            *) sets+=(--set "$setting") ;;
        esac
    done
    input="$signal"
    [ "$channels" = 2 ] || input="$work/both.wav"
    "$knar" render "$input" "$work/expected-$index.wav" --bundle "$installed" "${sets[@]}" > "$work/expected-$index.log" 2>&1 \
        || { cat "$work/expected-$index.log" >&2; echo "FAIL: knar render, $label" >&2; exit 1; }
done
# The stereo cases sound different from each other, so that a processor that
# drops the values fails.
differ () { ! cmp -s <(audio_of "$work/expected-$1.wav") <(audio_of "$work/expected-$2.wav"); }
distinct () { differ 0 1 && differ 0 2 && differ 1 2; }
check "knar render: the defaults, the values and the bypass sound different" distinct

for processor in "${processors[@]}"; do
    for index in "${!cases[@]}"; do
        IFS='|' read -r label channels values <<< "${cases[$index]}"
        # shellcheck disable=SC2086 # the values are words
        reason="$(unable "$processor" "$channels" $values)"
        if [ -n "$reason" ]; then
            echo "note: $processor, $label: left out: $reason"
            continue
        fi
        input="$signal"
        [ "$channels" = 2 ] || input="$work/mono.wav"
        output="$work/$processor-$index.wav"
        # shellcheck disable=SC2086
        if "render_$processor" "$channels" "$input" "$output" $values > "$work/$processor-$index.log" 2>&1; then
            same_audio "$processor, $label" "$output" "$work/expected-$index.wav"
        else
            echo "FAIL: $processor, $label: it did not render the signal" >&2
            tail -n 5 "$work/$processor-$index.log" >&2
            failed=1
        fi
    done
done

if [ "$failed" = 0 ] && [ -n "$missing" ]; then
    skip "the command-line LV2 processors: not installed: $missing"
fi
exit $failed
