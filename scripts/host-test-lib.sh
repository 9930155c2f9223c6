# Shared by the real-host tests (scripts/ardour-session-test.sh,
# scripts/jalv-test.sh, scripts/audacity-test.sh): sourced, not run. Each test
# counts its failures in `failed`.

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

# skip REASON: the test cannot run here; CTest counts it as skipped.
skip () {
    echo "skipping: $1"
    exit 77
}
