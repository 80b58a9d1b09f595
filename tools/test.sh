#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test.
# The stages run in three lanes side by side (their logs in build/test-logs/), so that one
# long compile or one slow test does not hold up the rest; each lane stops at its first
# failure, the others run on, and the exit status is 1 if any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=$PWD/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
start=$SECONDS

# Every package any stage needs, installed once before the lanes start.
echo "== packages"
# SDL's dialog on X11 draws with an X core font: xfonts-base, which Xvfb only recommends.
# openttd-openmsx: the General MIDI song whose program the size report measures.
# jackd2, jalv and x11-apps (xwd): the instrument's window standalone on JACK's dummy driver and
# in an LV2 host, and its screenshots.
tools/deps.sh xvfb xfonts-base xauth xdotool x11-utils x11-apps jackd2 jalv libgl1-mesa-dri g++-aarch64-linux-gnu qemu-user openttd-openmsx \
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 clang libclang-rt-14-dev
wine_ok=1
timeout 900 tests/e2e/wine_deps.sh || wine_ok=0
echo "$(printf '%6d s' $((SECONDS - start)))  packages" >"$logs/times.packages"

# The three lanes share the cores and the memory: each builds with about half the cores, and
# with no more compiles than a third of the memory holds at 1.5 GB each (the largest units'
# sanitizer builds need that much); tests are light and get half the cores.
cores=$(nproc)
mem_gb=$(awk '/^MemTotal:/ {print int($2 / 1048576)}' /proc/meminfo)
jobs=$((cores / 2 + 1))
by_memory=$((mem_gb * 2 / 9))
((jobs <= by_memory)) || jobs=$((by_memory > 2 ? by_memory : 2))
test_jobs=$((cores / 2 + 1))
echo "== $cores cores, $mem_gb GB: $jobs compiles and $test_jobs tests at a time in each lane"

# build PRESET [ARGS...]: builds a preset with the lane's jobs. A compile the system killed for
# memory (the machine's other work can take most of it) is tried once more with two jobs, so a
# busy machine makes the run slower, not red; a real error fails the second try as well.
build() {
  local preset=$1
  shift
  cmake --build --preset "$preset" -j "$jobs" "$@" && return 0
  echo "== the $preset build failed; once more with two jobs, in case a compile was killed for memory"
  cmake --build --preset "$preset" -j 2 "$@"
}

# run_tests PRESET [ARGS...]: runs a preset's tests, the slowest first (tests/test_costs.txt holds
# their times until CTest has times of its own for this build).
run_tests() {
  local preset=$1 costs=build/$1/Testing/Temporary/CTestCostData.txt
  shift
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    grep -v '^#' tests/test_costs.txt >"$costs"
  fi
  ctest --preset "$preset" -j "$test_jobs" "$@"
}

# stage NAME: marks the start of a stage in the current lane (and ends the one before); the
# lane's current stage is kept in a file, so a failure can be timed and named.
stage() {
  local now=$SECONDS
  if [ -n "${stage_name:-}" ]; then
    printf '%6d s  %s\n' $((now - stage_start)) "$stage_name" >>"$logs/times.$lane"
  fi
  stage_name=${1:-}
  stage_start=$now
  echo "$stage_start $stage_name" >"$logs/current.$lane"
  if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}

# The optimised build with every unit, golden and script test, and then the programs a user
# meets: the host dialog on a virtual display, the Windows cross build, its size and Wine.
lane_release() {
  stage "release build and tests"
  # Warnings in the project's own code fail the build.
  cmake --preset release -DBW_WERROR=ON >/dev/null
  build release
  run_tests release
  stage "the host program's dialog under a virtual display"
  ctest --preset release -R '^script\.e2e_host_dialog$' --output-on-failure
  stage "Windows cross build (brackwater.exe, songtool.exe)"
  cmake --preset windows -DBW_WERROR=ON >/dev/null
  build windows
  stage "size report of brackwater.exe and brackwater_intro.exe"
  # Where the programs' bytes go, unpacked and packed; fails when brackwater.exe passes 40,960
  # bytes, the intro example (the player library in a program of its own, packed the same way)
  # 45,056, or the program of a General MIDI song from the openmsx set 49,152.
  tools/size_report.sh build/windows build/release
  stage "the Windows build under Wine"
  if ((wine_ok)); then
    timeout 1800 tests/e2e/wine_check.sh . build/release build/windows
  else
    echo "SKIP: Wine and its sound server could not be installed"
  fi
  # The 64-bit Windows plugins (with their window) and the standalone, statically linked, and
  # their CLAP and VST3 in our test hosts, all built with mingw-w64, under 64-bit Wine: the same
  # bits as the render.
  stage "64-bit Windows plugins (windows64) and their CLAP and VST3 under Wine"
  cmake --preset windows64 -DBW_WERROR=ON >/dev/null
  build windows64 --target bw_clap bw_vst3 clap_play vst3_play clap_window brackwater-synth
  if ((wine_ok)); then
    export WINEPREFIX=$PWD/build/windows64/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 1200 tests/plugin/clap_check.sh build/release/tools/songtool build/windows64/tests/plugin/clap_play.exe \
      build/windows64/plugins/brackwater.clap . wine
    timeout 1200 tests/plugin/vst3_check.sh build/release/tools/songtool build/windows64/tests/plugin/vst3_play.exe \
      build/windows64/plugins/brackwater.vst3/Contents/x86_64-win/brackwater.vst3 . wine
    # The Windows window under Wine: it draws and takes the wheel; without a display the plugin
    # offers none and plays on (about 25 s).
    timeout 600 bash tests/plugin/ui/window_check.sh . build/windows64/tests/plugin/ui/clap_window.exe \
      build/windows64/plugins/brackwater.clap wine
  else
    echo "SKIP: Wine could not be installed"
  fi
  stage
}

# The same suite again, to catch memory faults and undefined behaviour the release build hides.
lane_sanitizers() {
  stage "sanitizer build (address, undefined) and tests"
  cmake --preset asan >/dev/null
  build asan
  run_tests asan
  stage
}

# The same bits on 64-bit ARM, the threads under ThreadSanitizer, and every input parser fed
# random bytes for a bounded time (libFuzzer with address and undefined-behaviour sanitizers).
lane_cross() {
  stage "aarch64 cross build and its tests under qemu"
  cmake --preset aarch64 -DBW_WERROR=ON >/dev/null
  build aarch64
  BW_GOLDEN_THREADS=2 run_tests aarch64
  stage "the aarch64 CLAP plugin in our CLAP host under qemu"
  qemu=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
  printf '#!/bin/sh\nexec %s %s "$@"\n' "${qemu[*]}" "$PWD/build/aarch64/tools/songtool" >build/aarch64/songtool-qemu
  chmod +x build/aarch64/songtool-qemu
  timeout 1200 tests/plugin/clap_check.sh build/aarch64/songtool-qemu build/aarch64/tests/plugin/clap_play \
    build/aarch64/plugins/brackwater.clap . "${qemu[@]}"
  stage "thread sanitizer build of the AudioOut tests, the render pool and the multi-threaded render"
  cmake --preset tsan >/dev/null
  build tsan --target test_audio_out test_synth test_toolkit
  build/tsan/tests/test_audio_out
  build/tsan/tests/test_toolkit --gtest_filter='RenderPool.*'
  build/tsan/tests/test_synth --gtest_filter='*BlockOrder*2threads:*BlockOrder*3threads:*BlockOrder*5threads'
  stage "fuzz build and a bounded run of every fuzz target"
  cmake --preset fuzz >/dev/null
  build fuzz --target bw_fuzzers
  fuzz/run.sh "${BW_FUZZ_SECONDS:-60}"
  stage
}

lanes=(release sanitizers cross)
for lane in "${lanes[@]}"; do
  # Written before the lane starts, so the progress line below always finds it.
  echo "$SECONDS starting" >"$logs/current.$lane"
  (
    : >"$logs/times.$lane"
    # Run in the background, not tested in place, so that the lane stops at its first failure.
    "lane_$lane" >"$logs/$lane.log" 2>&1 &
    if wait $!; then
      echo ok >"$logs/status.$lane"
    else
      read -r since name <"$logs/current.$lane" || true
      printf '%6d s  %s (FAILED)\n' $((SECONDS - since)) "$name" >>"$logs/times.$lane"
      echo failed >"$logs/status.$lane"
    fi
  ) &
  echo "== lane $lane started (log: build/test-logs/$lane.log)"
done

# A line every minute while the lanes run, so a long run shows where it is.
last=$SECONDS
while :; do
  running=()
  for lane in "${lanes[@]}"; do
    [ -f "$logs/status.$lane" ] || running+=("[$lane: $(cut -d' ' -f2- "$logs/current.$lane" 2>/dev/null || true)]")
  done
  ((${#running[@]})) || break
  if ((SECONDS - last >= 60)); then
    echo "   $((SECONDS - start)) s: ${running[*]}"
    last=$SECONDS
  fi
  sleep 2
done
wait

failed=0
for lane in "${lanes[@]}"; do
  echo
  echo "==== lane $lane: $(cat "$logs/status.$lane" 2>/dev/null || echo failed)"
  cat "$logs/$lane.log"
  [ "$(cat "$logs/status.$lane" 2>/dev/null)" = ok ] || failed=1
done
echo
echo "== time by stage (the lanes ran side by side)"
cat "$logs/times.packages"
for lane in "${lanes[@]}"; do
  echo "   lane $lane:"
  cat "$logs/times.$lane"
done
echo "$(printf '%6d s' $((SECONDS - start)))  in all"
for lane in "${lanes[@]}"; do
  [ "$(cat "$logs/status.$lane" 2>/dev/null)" = ok ] || echo "FAILED: lane $lane (build/test-logs/$lane.log)"
done
exit $failed
