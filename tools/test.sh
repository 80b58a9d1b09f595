#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's time, printed at the end (also when a stage fails) to keep the whole run short.
timings=()
stage() {
  if [ -n "${stage_name:-}" ]; then
    timings+=("$(printf '%6d s  %s' $((SECONDS - stage_start)) "$stage_name")")
  fi
  stage_name=${1:-}
  stage_start=$SECONDS
  if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}
report_timings() {
  stage
  echo "== time by stage"
  printf '%s\n' "${timings[@]}"
  echo "$(printf '%6d s' "$SECONDS")  in all"
}
trap report_timings EXIT
stage "packages"
tools/deps.sh
jobs=$(nproc)
# Every unit, golden and script test on the optimised build.
stage "release build and tests"
# Warnings in the project's own code fail the build.
cmake --preset release -DBW_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
# The same suite again, to catch memory faults and undefined behaviour the release build hides.
stage "sanitizer build (address, undefined) and tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
# The program as a user meets it: the host dialog on a virtual display, the streaming output's
# threads under ThreadSanitizer, and the Windows build cross-compiled and run under Wine.
stage "the host program's dialog under a virtual display"
# SDL's dialog on X11 draws with an X core font: xfonts-base, which Xvfb only recommends.
tools/deps.sh xvfb xfonts-base xauth xdotool x11-utils
ctest --preset release -R '^script\.e2e_host_dialog$' --output-on-failure
stage "thread sanitizer build of the AudioOut tests and the multi-threaded render"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target test_audio_out test_synth
build/tsan/tests/test_audio_out
build/tsan/tests/test_synth --gtest_filter='*BlockOrder*2threads:*BlockOrder*3threads:*BlockOrder*5threads'
# The same bits on 64-bit ARM: the cross build's unit and golden tests under emulation.
stage "aarch64 cross build and its tests under qemu"
tools/deps.sh g++-aarch64-linux-gnu qemu-user
cmake --preset aarch64 -DBW_WERROR=ON >/dev/null
cmake --build --preset aarch64 -j "$jobs"
BW_GOLDEN_THREADS=2 ctest --preset aarch64 -j "$jobs"
stage "Windows cross build (brackwater.exe, songtool.exe)"
tools/deps.sh g++-mingw-w64-i686
cmake --preset windows -DBW_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
stage "size report of brackwater.exe"
# Where the program's bytes go; fails above 65,536 bytes.
tools/size_report.sh build/windows
stage "the Windows build under Wine"
if timeout 600 tests/e2e/wine_deps.sh; then
  timeout 900 tests/e2e/wine_check.sh . build/release build/windows
else
  echo "SKIP: Wine and its sound server could not be installed"
fi
# Every input parser fed random bytes for a bounded time (libFuzzer with address and
# undefined-behaviour sanitizers).
stage "fuzz build and a bounded run of every fuzz target"
tools/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_image fuzz_midi fuzz_patch_text fuzz_payload fuzz_seeds
fuzz/run.sh "${BW_FUZZ_SECONDS:-60}"
