#!/usr/bin/env bash
# Instructions per sample frame spent in KnarProcessor::processBlock, counted by
# callgrind (repeatable on a busy machine, unlike wall-clock time).
#
#   bench/callgrind-per-frame.sh BUILD_DIR [BENCHMARK_REGEX...]
#
# Each regex selects one case of knar_process_bench, e.g.
# 'in-process/silence/default/stereo/512$' (the block size is the name's last
# part, or the one before "/plain"). Needs valgrind.
set -euo pipefail

build="${1:?usage: $0 BUILD_DIR [BENCHMARK_REGEX...]}"
shift
[ $# -gt 0 ] || set -- 'in-process/noise-contour/default/stereo/512$' 'in-process/noise-contour/default/mono/512$' \
                       'in-process/noise-contour/ramps/stereo/512$' 'in-process/noise-contour/default/stereo/32$' \
                       'in-process/noise-contour/default/stereo/512/plain$'

out="$(mktemp)"
trap 'rm -f "$out"' EXIT

for filter in "$@"; do
    valgrind --tool=callgrind --callgrind-out-file="$out" \
             --toggle-collect='KnarProcessor::processBlock*' \
             "$build/bench/knar_process_bench" --benchmark_filter="$filter" \
             --benchmark_min_time=0.1 > /dev/null 2>&1

    block="$(sed -n 's#.*/\([0-9][0-9]*\)\(/plain\)\{0,1\}\$\{0,1\}$#\1#p' <<< "$filter")"

    python3 - "$out" "$filter" "$block" <<'PY'
import re, sys
path, name, block = sys.argv[1], sys.argv[2], int(sys.argv[3])
names, calls, total, current = {}, 0, 0, None
for line in open(path):
    m = re.match(r'(c?fn)=\((\d+)\)(?: (.*))?', line)
    if m:
        if m.group(3):
            names[m.group(2)] = m.group(3)
        current = (m.group(1), names.get(m.group(2), ''))
        continue
    if line.startswith('calls=') and current and current[0] == 'cfn' \
            and current[1].startswith('KnarProcessor::processBlock(juce::AudioBuffer<float>'):
        calls += int(line.split('=')[1].split()[0])
    if line.startswith('summary:') or line.startswith('totals:'):
        total = int(line.split()[1])
print(f"{name:40s} {total / (calls * block):8.1f} instructions per frame ({calls} blocks)")
PY
done
