#!/usr/bin/env bash
# Proves the Windows build under 64-bit Wine against the Linux build:
#
#   scripts/windows-test.sh [LINUX_BUILD] [WINDOWS_BUILD]     (build, build-windows)
#
# - the binaries import Windows' own DLLs only, and hold no aligned 32-byte AVX move;
# - the VST3 SDK's validator (Windows build, KNAR_VST3_VALIDATOR_EXE; skipped
#   in one line without it): 0 failed;
# - `knar.exe info` shows what `knar info` shows on Linux;
# - `knar.exe render` writes the same bytes as `knar render` over a table of
#   rates, channel counts, file formats and settings, through the shipped VST3
#   (the AVX2/FMA kernel on this CPU) and the test-only one on the plain kernel;
# - the editor drawn by `knar.exe snapshot` (Xvfb) shows the Linux picture's landmarks;
# - the installer installs silently, `knar.exe` finds the installed bundle,
#   and the uninstaller leaves nothing behind.
#
# Expects scripts/windows.sh --test to have built WINDOWS_BUILD and the
# packages in dist/, and LINUX_BUILD to hold Knar_VST3, KnarPlainKernel_VST3,
# knar, knar_test_signal and knar_snapshot_landmarks_tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

linux="$(cd "${1:-build}" && pwd)"
windows="$(cd "${2:-build-windows}" && pwd)"
version="$(sed -nE 's/^project\(ZuvKnar VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
name="ZUV-KNAR-$version-windows-x64"
stage="$windows/dist/$name"
setup="$root/dist/$name-setup.exe"
bundle_name="ZUV KNAR.vst3"
plain_name="ZUV KNAR plain kernel.vst3"

work="$windows/wine-test"
rm -rf "$work"
mkdir -p "$work/in" "$work/linux" "$work/windows"

# A Wine of its own for each run: a fresh "machine" for the installer.
# (UTF-8 arguments, whatever the caller's locale: Wine hands them on as UTF-16.)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
trap 'wineserver -k 2> /dev/null || true' EXIT
wineboot --init > /dev/null 2>&1
wineserver -w

# A path of this machine as Wine's Windows programs see it (drive Z: is /).
winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }
win() { wine "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

failures=0
checks=0
pass() { checks=$((checks + 1)); echo "  ok: $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "  FAILED: $*"; }

knar_exe="$stage/knar.exe"
bundle="$stage/$bundle_name"
plain="$windows/plugin/KnarPlainKernel_artefacts/Release/VST3/$plain_name"
linux_knar="$linux/host/knar"
linux_bundle="$linux/plugin/Knar_artefacts/Release/VST3/$bundle_name"
linux_plain="$linux/plugin/KnarPlainKernel_artefacts/Release/VST3/$plain_name"

#-------------------------------------------------------------------------------
echo "== The binaries"
system_dlls='^(ADVAPI32|COMDLG32|DXGI|GDI32|IMM32|KERNEL32|MSVCRT|OLE32|OLEAUT32|SHELL32|SHLWAPI|USER32|VERSION|WININET|WINMM|WS2_32|WSOCK32|RPCRT4|UUID|D2D1|DWRITE|DWMAPI|OPENGL32|CRYPT32|BCRYPT)\.DLL$'
for binary in "$knar_exe" "$bundle/Contents/x86_64-win/$bundle_name"; do
    imports="$(x86_64-w64-mingw32-objdump -p "$binary" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p')"
    echo "  ${binary#"$stage/"} imports: $(tr '\n' ' ' <<< "$imports")"
    others="$(tr '[:lower:]' '[:upper:]' <<< "$imports" | grep -vE "$system_dlls" || true)"
    if [ -z "$others" ]; then
        pass "Windows system DLLs only"
    else
        fail "imports beyond Windows' own DLLs: $(tr '\n' ' ' <<< "$others")"
    fi

    # GCC bug 54412: Windows aligns the stack to 16 bytes, and an aligned 32-byte
    # AVX move to a spilled value faults. The toolchain makes the assembler emit
    # only unaligned ones.
    disassembly="$(x86_64-w64-mingw32-objdump -d --no-show-raw-insn "$binary")"
    aligned="$(grep -cE 'vmov(aps|apd|dqa|dqa32|dqa64)\s.*%ymm' <<< "$disassembly" || true)"
    wide="$(grep -cE '%ymm' <<< "$disassembly" || true)"
    if [ "$aligned" -eq 0 ] && [ "$wide" -gt 0 ]; then
        pass "no aligned 32-byte AVX moves ($wide instructions on ymm registers)"
    else
        fail "$aligned aligned 32-byte AVX moves ($wide instructions on ymm registers)"
    fi
done

#-------------------------------------------------------------------------------
echo "== The VST3 SDK's validator"
if [ -z "${KNAR_VST3_VALIDATOR_EXE:-}" ]; then
    echo "  skipped: KNAR_VST3_VALIDATOR_EXE does not name the validator's Windows build"
else
    status=0
    win "$KNAR_VST3_VALIDATOR_EXE" -e "$(winpath "$bundle")" > "$work/validator.log" || status=$?
    result="$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' "$work/validator.log" | tail -n 1 || true)"
    echo "  vst3-validator.exe: ${result:-no result line}"
    if [ $status -eq 0 ] && grep -q ' 0 tests failed$' <<< "$result"; then
        pass "the validator under Wine"
    else
        grep -E '^\[?(Failed|Error)|FAILED' "$work/validator.log" | head -n 40 || true
        fail "the validator under Wine (exit status $status)"
    fi
fi

#-------------------------------------------------------------------------------
echo "== knar.exe info against knar info"
"$linux_knar" info "$linux_bundle" | grep -v '^bundle ' > "$work/linux/info.txt"
win "$knar_exe" info "$(winpath "$bundle")" > "$work/windows/info-full.txt" || true
grep -v '^bundle ' "$work/windows/info-full.txt" > "$work/windows/info.txt" || true
summary="$(grep -E '^(factory classes|parameters|programs) \(' "$work/windows/info.txt" | tr '\n' ' ')"
if diff -u "$work/linux/info.txt" "$work/windows/info.txt"; then
    pass "the same as on Linux: $summary"
else
    fail "knar.exe info differs from knar info"
fi

#-------------------------------------------------------------------------------
echo "== knar.exe render against knar render"
settings=(
    "program 0|--program 0"
    "program 1|--program 1"
    "program 2|--program 2"
    "program 3|--program 3"
    "program 4|--program 4"
    "fastest|--set threshold=-60 --set ratio=20 --set attack=0.1 --set release=5 --set makeup=24 --set mix=100"
    "slowest|--set threshold=-60 --set ratio=20 --set attack=200 --set release=1000 --set makeup=24 --set mix=50"
)
kernels=("avx2|$linux_bundle|$bundle" "plain|$linux_plain|$plain")

# Each input through each setting and kernel, on both systems.
inputs=()
for rate in 44100 48000 96000; do
    for channels in 1 2; do
        for format in wav flac; do
            input="$work/in/${rate}-${channels}ch.$format"
            "$linux/tests/knar_test_signal" "$input" "$rate" "$channels"
            inputs+=("$input")
        done
    done
done

render_jobs="$work/render-jobs.txt"
: > "$render_jobs"
for input in "${inputs[@]}"; do
    for s in "${!settings[@]}"; do
        for kernel in "${kernels[@]}"; do
            IFS="|" read -r kernel_name linux_b windows_b <<< "$kernel"
            out="$(basename "$input" | tr . -)-s$s-$kernel_name.wav"
            IFS="|" read -r _ options <<< "${settings[$s]}"
            # shellcheck disable=SC2086
            "$linux_knar" render "$input" "$work/linux/$out" $options --bundle "$linux_b" > /dev/null
            echo "$(winpath "$input")|$(winpath "$work/windows/$out")|$options|$(winpath "$windows_b")" >> "$render_jobs"
        done
    done
done

# The Windows renders, two Wine processes at a time.
render_windows() {
    IFS="|" read -r input output options bundle <<< "$1"
    # shellcheck disable=SC2086
    wine "$knar_exe" render "$input" "$output" $options --bundle "$bundle" > /dev/null 2>&1 || echo "render failed: $1" >&2
}
export -f render_windows
export knar_exe
# shellcheck disable=SC2016 # expanded by the inner shell
tr '\n' '\0' < "$render_jobs" | xargs -0 -n 1 -P "$(nproc)" bash -c 'render_windows "$0"'

printf '  %-16s' "input"
for s in "${settings[@]}"; do printf ' %-10s' "${s%%|*}"; done
echo
identical=0
different=0
kernels_differ=0
for input in "${inputs[@]}"; do
    printf '  %-16s' "$(basename "$input")"
    for s in "${!settings[@]}"; do
        cell=""
        for kernel in "${kernels[@]}"; do
            kernel_name="${kernel%%|*}"
            out="$(basename "$input" | tr . -)-s$s-$kernel_name.wav"
            if [ -s "$work/linux/$out" ] && cmp -s "$work/linux/$out" "$work/windows/$out"; then
                cell+="="
                identical=$((identical + 1))
            else
                cell+="X"
                different=$((different + 1))
            fi
        done
        a="$(basename "$input" | tr . -)-s$s-avx2.wav"
        p="$(basename "$input" | tr . -)-s$s-plain.wav"
        cmp -s "$work/linux/$a" "$work/linux/$p" || kernels_differ=$((kernels_differ + 1))
        printf ' %-10s' "$cell"
    done
    echo
done
echo "  (each cell: AVX2/FMA kernel, plain kernel; = the same bytes as on Linux, X different)"
echo "  $identical of $((identical + different)) renders identical; the two kernels' Linux renders differ in $kernels_differ of $(( ${#inputs[@]} * ${#settings[@]} )) cases"
if [ $different -eq 0 ]; then
    pass "every render bit for bit the same as on Linux"
else
    fail "$different renders differ from Linux's"
fi
# The kernels' renders must differ somewhere, or the table could not tell which kernel ran.
if [ $kernels_differ -gt 0 ]; then
    pass "the two kernels told apart by their output"
else
    fail "the plain and the AVX2/FMA kernel rendered the same bytes everywhere"
fi

# File names beyond the ANSI code page, with spaces, as a Windows user's may be:
# knar.exe takes its arguments in UTF-16.
unicode_in="$work/in/prise de son é ü 日本.wav"
cp "${inputs[0]}" "$unicode_in"
win "$knar_exe" render "$(winpath "$unicode_in")" "$(winpath "$work/windows/sortie é 日本.wav")" --program 0 \
    --bundle "$(winpath "$bundle")" > /dev/null || true
if cmp -s "$work/linux/$(basename "${inputs[0]}" | tr . -)-s0-avx2.wav" "$work/windows/sortie é 日本.wav"; then
    pass "a file named in UTF-16 read and written, the same bytes as on Linux"
else
    fail "knar.exe did not render \"prise de son é ü 日本.wav\" into \"sortie é 日本.wav\" as Linux did"
fi

#-------------------------------------------------------------------------------
echo "== knar.exe snapshot against knar snapshot"
snapshot_options=(--set threshold=-30 --signal -8)
scripts/run-with-display.sh "$linux_knar" snapshot "$work/linux/editor.png" "${snapshot_options[@]}" > /dev/null
scripts/run-with-display.sh wine "$knar_exe" snapshot "$(winpath "$work/windows/editor.png")" "${snapshot_options[@]}" > /dev/null 2>&1 || true
if "$linux/tests/knar_snapshot_landmarks_tests" "$work/linux/editor.png" "$work/windows/editor.png" > "$work/snapshot.log" 2>&1; then
    pass "the editor's landmarks ($(grep -E '^\[  PASSED  \]' "$work/snapshot.log"))"
else
    cat "$work/snapshot.log"
    fail "the editor drawn under Wine misses landmarks"
fi

#-------------------------------------------------------------------------------
echo "== The installer, silently"
drive_c="$WINEPREFIX/drive_c"
installed_bundle="$drive_c/Program Files/Common Files/VST3/$bundle_name"
installed_dir="$drive_c/Program Files/ZUV Audio/KNAR"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZUV KNAR'
expected_files=(
    "$installed_bundle/Contents/x86_64-win/$bundle_name"
    "$installed_dir/knar.exe"
    "$installed_dir/uninstall.exe"
    "$installed_dir/README.txt"
    "$installed_dir/licences/LICENCES.txt"
)

status=0
wine "$setup" /S > /dev/null 2>&1 || status=$?
wineserver -w
missing=()
for f in "${expected_files[@]}"; do [ -f "$f" ] || missing+=("${f#"$drive_c/"}"); done
registered="$(win reg query "$uninstall_key" /v DisplayVersion | grep -oE 'REG_SZ\s+\S+' | awk '{ print $2 }' || true)"
echo "  installed: $(cd "$drive_c" && find "Program Files/Common Files/VST3/$bundle_name" "Program Files/ZUV Audio" -type f | wc -l) files, installed-programs entry version ${registered:-none}"
if [ $status -eq 0 ] && [ ${#missing[@]} -eq 0 ] && [ "$registered" = "$version" ]; then
    pass "setup /S installed the bundle, knar.exe and the uninstaller, and registered $version"
else
    fail "setup /S (exit status $status; missing: ${missing[*]:-nothing}; registered: ${registered:-nothing})"
fi

# The installed knar.exe, given no bundle, finds the installed one.
win "$installed_dir/knar.exe" info > "$work/windows/installed-info.txt" || true
if grep -qF 'bundle     C:\Program Files\Common Files\VST3\ZUV KNAR.vst3' "$work/windows/installed-info.txt" \
   && diff -q <(grep -v '^bundle ' "$work/windows/installed-info.txt") "$work/linux/info.txt" > /dev/null; then
    pass "the installed knar.exe finds the installed bundle: $(head -n 1 "$work/windows/installed-info.txt")"
else
    cat "$work/windows/installed-info.txt"
    fail "the installed knar.exe does not find the installed bundle"
fi
win "$installed_dir/knar.exe" --version | sed "s/^/  | /" || true

status=0
wine "$installed_dir/uninstall.exe" /S > /dev/null 2>&1 || status=$?
wineserver -w   # the uninstaller runs on from a copy of itself
left=()
for f in "$installed_bundle" "$installed_dir" "$drive_c/Program Files/ZUV Audio"; do [ -e "$f" ] && left+=("${f#"$drive_c/"}"); done
win reg query "$uninstall_key" > /dev/null 2>&1 && left+=("the installed-programs entry")
if [ $status -eq 0 ] && [ ${#left[@]} -eq 0 ]; then
    pass "uninstall.exe /S removed every file, folder and the installed-programs entry"
else
    fail "uninstall.exe /S (exit status $status) left: ${left[*]}"
fi

#-------------------------------------------------------------------------------
echo
echo "windows: $((checks - failures)) passed, $failures failed"
[ $failures -eq 0 ]
