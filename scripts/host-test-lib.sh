# shellcheck shell=bash
# shellcheck disable=SC2034 # failed and installed are read by the scripts that source this
# Shared by the real-host tests (scripts/ardour-session-test.sh,
# scripts/jalv-test.sh, scripts/lv2-editor-test.sh, scripts/audacity-test.sh,
# scripts/lv2-cli-test.sh): sourced, not run. Each test counts its failures in
# `failed`.

failed=0

# absolute PATH: the path from the root.
absolute () { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# The bytes of a RIFF/WAV file's data chunk (the other chunks of a host's
# export may hold time stamps or the writer's name).
audio_of () {
    local file="$1" at=12 id size total
    total="$(stat -c %s "$file")"
    while [ $((at + 8)) -le "$total" ]; do
        id="$(dd if="$file" bs=1 skip="$at" count=4 2> /dev/null)"
        size="$(od -An -tu4 -j $((at + 4)) -N 4 "$file" | tr -d ' ')"
        if [ "$id" = data ]; then
            tail -c +$((at + 9)) "$file" | head -c "$size"
            return 0
        fi
        at=$((at + 8 + size + size % 2))
    done
    return 1
}

# same_audio LABEL ACTUAL.wav EXPECTED.wav [WHAT]: the two hold the same
# samples, bit for bit (and ACTUAL is not silent); WHAT names EXPECTED in the
# messages (knar render's audio unless given).
same_audio () {
    local label="$1" actual="$2" expected="$3" what="knar render's audio"
    [ -z "${4:-}" ] || what="$4"
    if [ ! -s "$actual" ] || [ ! -s "$expected" ]; then
        echo "FAIL: $label: no audio written" >&2
        failed=1
    elif ! cmp -s <(audio_of "$actual") <(audio_of "$expected"); then
        echo "FAIL: $label: the audio differs from $what" >&2
        failed=1
    elif [ "$(audio_of "$actual" | tr -d '\0' | head -c 1 | wc -c)" -eq 0 ]; then
        echo "FAIL: $label: the audio is silent" >&2
        failed=1
    else
        echo "ok: $label: equal to $what, sample for sample"
    fi
}

# check LABEL CONDITION-COMMAND...: runs the command; its success is the check's.
check () {
    local label="$1"
    shift
    if "$@"; then
        echo "ok: $label"
    else
        echo "FAIL: $label" >&2
        failed=1
    fi
}

# wait_for SECONDS COMMAND...: runs the command every 0.2 s until it succeeds,
# at most for SECONDS; the status is the command's last.
wait_for () {
    local limit=$(( $1 * 5 )) i
    shift
    for ((i = 0; i < limit; ++i)); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# make_work: the test's folder, `work`. On exit the processes listed in
# `started` are ended and reaped, then the folder is removed.
make_work () {
    work="$(mktemp -d)"
    started=()
    trap end_started EXIT
}

end_started () {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}

# private_home BUNDLE [LINKED...]: HOME in `work`, BUNDLE copied into its
# ~/.lv2 (the copy is `installed`), the LINKED bundles linked there; LV2_PATH
# is that folder alone.
private_home () {
    local linked
    export HOME="$work/home"
    mkdir -p "$HOME/.lv2"
    cp -R "$1" "$HOME/.lv2/"
    for linked in "${@:2}"; do
        ln -s "$linked" "$HOME/.lv2/"
    done
    installed="$HOME/.lv2/$(basename "$1")"
    export LV2_PATH="$HOME/.lv2"
}

# private_jack NAME: JACK clients use the server NAME and never start one; the
# server reserves no audio device (that asks the session's D-Bus).
private_jack () {
    export JACK_DEFAULT_SERVER="$1" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
}

# GTK without a desktop session: settings in memory, no accessibility bus.
no_desktop () { export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1; }

# start_dummy_jack LOG [JACKD-OPTION...]: JACK server JACK_DEFAULT_SERVER on
# the dummy backend, 48 kHz, 256-sample periods, logging to LOG; its process,
# `jackd_pid`, is in `started`. Returns once clients can connect; exits the
# test if the server is not up within 30 s.
start_dummy_jack () {
    jackd "${@:2}" -d dummy -r 48000 -p 256 > "$1" 2>&1 &
    jackd_pid=$!
    started+=("$jackd_pid")
    wait_for 30 timeout 10 jack_lsp > /dev/null 2>&1 \
        || { cat "$1" >&2; echo "FAIL: JACK's dummy server $JACK_DEFAULT_SERVER did not start" >&2; exit 1; }
}

# port_exists CLIENT:PORT: the running JACK server has that port. A server
# whose graph is stuck makes jack_lsp wait for ever: that counts as no.
port_exists () { timeout 10 jack_lsp 2> /dev/null | grep -qxF "$1"; }

# skip REASON: the test cannot run here; CTest counts it as skipped.
skip () {
    echo "skipping: $1"
    exit 77
}

# require_tools TEST TOOL...: skips TEST unless every TOOL is installed.
require_tools () {
    local tool
    for tool in "${@:2}"; do
        command -v "$tool" > /dev/null || skip "$1: $tool is not installed (scripts/install-deps.sh --tests)"
    done
}
