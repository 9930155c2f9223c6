#!/usr/bin/env bash
# The processing table of docs/performance.md: ns per stereo frame of processBlock,
# through the built VST3 and in-process, per material, settings, layout and
# block size (medians of repetitions).
#
#   bench/material-table.sh [BUILD_DIR] [REPETITIONS]
#
# Installs the material's sources when missing (Debian's hydrogen-drumkits and
# espeak-ng) and python3 for the table, builds the benchmark, runs it with the
# machine's load shown beside it, and prints Markdown.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
repetitions="${2:-5}"

scripts/install-deps.sh --bench

cmake --build "$build" --target knar_process_bench > /dev/null

json="$(mktemp)"
trap 'rm -f "$json"' EXIT

# On a shared machine the cores do not run equally fast (their neighbours
# differ, and the scheduler moves a process between them), so the run is kept
# on the core that is fastest on a short probe just before it.
pin=()
if command -v taskset > /dev/null; then
    best=""
    for cpu in $(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' \
                 | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); ++c) print c }'); do
        probe="$(taskset -c "$cpu" "$build/bench/knar_process_bench" --benchmark_min_time=0.3 \
                     --benchmark_filter='in-process/silence/default/stereo/512$' --benchmark_format=csv 2> /dev/null \
                 | awk -F, '/in-process/ { print $4 }')"
        echo "probe on core $cpu: ${probe:-?} us per block" >&2
        if [ -n "$probe" ] && { [ -z "$best" ] || awk -v a="$probe" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
            best="$probe"
            pin=(taskset -c "$cpu")
        fi
    done
    [ ${#pin[@]} -eq 0 ] || echo "running on core ${pin[2]}" >&2
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
"${pin[@]}" "$build/bench/knar_process_bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json > /dev/null
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$json" <<'PY'
import json, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {}

for run in runs:
    if run.get("aggregate_name") == "median":
        median[run["run_name"]] = run["per_frame"] * 1e9   # seconds -> ns

materials, settings = [], ["default", "fast", "ramps"]
for name in median:
    parts = name.split("/")
    if parts[1] not in materials and len(parts) == 5:
        materials.append(parts[1])

columns = [("stereo", 512), ("stereo", 64), ("stereo", 32), ("mono", 512), ("mono", 64), ("mono", 32)]

for path in ("binary", "in-process"):
    title = "through the built VST3 (JUCE's VST3 hosting and wrapper included)" if path == "binary" else "in-process"
    print(f"\n{title}, ns per frame (median of the repetitions):\n")
    print("| material | settings | " + " | ".join(f"{layout} {block}" for layout, block in columns) + " |")
    print("|---|---|" + "---:|" * len(columns))

    for material in materials:
        for setting in settings:
            cells = []
            for layout, block in columns:
                value = median.get(f"{path}/{material}/{setting}/{layout}/{block}")
                cells.append("-" if value is None else f"{value:.2f}")
            print(f"| {material} | {setting} | " + " | ".join(cells) + " |")

    worst = max((v, k) for k, v in median.items() if k.startswith(path + "/") and k.endswith("/stereo/512"))
    print(f"\nworst stereo 512 row {path}: {worst[1]} at {worst[0]:.2f} ns")

# What the figures are held to: through the binary, 32-sample blocks against
# 512, mono against stereo; and what JUCE's VST3 hosting and wrapper add per
# block (through the binary minus in-process, the median over the rows).
print()
for layout in ("stereo", "mono"):
    for block in (64, 32):
        ratios = []
        for material in materials:
            for setting in settings:
                small = median.get(f"binary/{material}/{setting}/{layout}/{block}")
                large = median.get(f"binary/{material}/{setting}/{layout}/512")
                if small and large:
                    ratios.append((small / large, f"{material}/{setting}"))
        if ratios:
            worst = max(ratios)
            print(f"through the binary, {layout} {block} against {layout} 512: worst {worst[0]:.2f} x ({worst[1]})")

slower = [(median[f"binary/{m}/{s}/mono/{b}"] / median[f"binary/{m}/{s}/stereo/{b}"], f"{m}/{s}/{b}")
          for m in materials for s in settings for b in (512, 64, 32)
          if f"binary/{m}/{s}/mono/{b}" in median and f"binary/{m}/{s}/stereo/{b}" in median]
if slower:
    worst = max(slower)
    print(f"through the binary, mono against stereo: worst {worst[0]:.2f} x ({worst[1]})")

for block in (512, 64, 32):
    added = sorted((median[f"binary/{m}/{s}/stereo/{block}"] - median[f"in-process/{m}/{s}/stereo/{block}"]) * block
                   for m in materials for s in settings
                   if f"binary/{m}/{s}/stereo/{block}" in median and f"in-process/{m}/{s}/stereo/{block}" in median)
    if added:
        print(f"JUCE's VST3 hosting and wrapper, stereo {block}: {added[len(added) // 2]:.0f} ns per block "
              f"({added[len(added) // 2] / block:.2f} ns per frame)")

plain = {k: v for k, v in median.items() if k.endswith("/plain")}
if plain:
    print("\nportable (SSE2) kernel, in-process: " + ", ".join(f"{k.split('/')[2]} {v:.2f} ns" for k, v in plain.items()))
PY
