#!/usr/bin/env bash
# The table in docs/performance.md of the whole call a DAW makes: ns per stereo frame of the
# VST3's process() through the VST3 interfaces alone, of the LV2's run()
# through lilv and of the CLAP's process() through CLAP's headers alone, beside
# Debian's compressors (x42-darc, Calf, LSP, Zam as LV2s; ZamCompX2 as a CLAP)
# at the settings closest to ZUV KNAR's defaults, per material and block size
# (medians of repetitions).
#
#   bench/bare-host-table.sh [BUILD_DIR] [REPETITIONS]
#
# Installs what is missing (the compressors, the material's sources, python3),
# builds the benchmark, writes the material, runs it with the machine's load
# shown beside it, and prints Markdown and the ratios the figures are held to.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
repetitions="${2:-5}"

scripts/install-deps.sh --bench

cmake --build "$build" --target knar_bare_host_bench knar_bench_material > /dev/null

material="$build/bench/material"
[ -f "$material/drums.wav" ] || "$build/bench/knar_bench_material" "$material"

json="$(mktemp)"
trap 'rm -f "$json"' EXIT

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
KNAR_BENCH_MATERIAL="$material" "$build/bench/knar_bare_host_bench" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 --benchmark_format=json \
    --benchmark_out="$json" --benchmark_out_format=json > /dev/null
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

python3 - "$json" <<'PY'
import json, sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {}
for run in runs:
    if run.get("aggregate_name") == "median":
        median[run["run_name"]] = run["per_frame"] * 1e9   # seconds -> ns

plugins = ["knar-vst3", "knar-lv2", "knar-clap", "x42-darc", "calf", "lsp", "zam", "zam-clap"]
others = plugins[3:]
blocks = [32, 64, 512, 4096]
materials = []
for name in median:
    material = name.split("/")[1]
    if material not in materials:
        materials.append(material)

print("\nns per stereo frame, the whole process() or run() call (median of the repetitions):\n")
print("| material | block | " + " | ".join(plugins) + " |")
print("|---|---:|" + "---:|" * len(plugins))
for material in materials:
    for block in blocks:
        cells = []
        for plugin in plugins:
            value = median.get(f"{plugin}/{material}/{block}")
            cells.append("-" if value is None else f"{value:.2f}")
        print(f"| {material} | {block} | " + " | ".join(cells) + " |")

def worst(ratios):
    return max(ratios) if ratios else None

print()
ratios = [(median[f"knar-vst3/{m}/32"] / median[f"knar-vst3/{m}/512"], m) for m in materials
          if f"knar-vst3/{m}/32" in median and f"knar-vst3/{m}/512" in median]
if ratios:
    r = worst(ratios)
    print(f"VST3, 32-frame blocks against 512: worst {r[0]:.2f} x ({r[1]}); "
          + ", ".join(f"{m} {v:.2f}" for v, m in ratios))

for ours_name, label in (("knar-lv2", "LV2"), ("knar-clap", "CLAP")):
    for block in blocks:
        shares = []
        for m in materials:
            ours = median.get(f"{ours_name}/{m}/{block}")
            theirs = [(median[f"{p}/{m}/{block}"], p) for p in others if f"{p}/{m}/{block}" in median]
            if ours and theirs:
                fastest = min(theirs)
                shares.append((ours / fastest[0], m, fastest[1]))
        if shares:
            r = worst(shares)
            print(f"{label} at {block} frames against the fastest other compressor: worst {r[0]:.2f} x "
                  f"({r[1]}, {r[2]}), that is {1 / r[0]:.1f} x ahead; "
                  + ", ".join(f"{m} {1 / v:.1f}" for v, m, _ in shares))
PY
