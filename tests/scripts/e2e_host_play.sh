#!/usr/bin/env bash
# The host program end to end: it plays its song through SDL's disk audio driver while the
# box (on the terminal, without a display) stays open, fades out over 1000 ms when the box
# is closed and exits promptly; what it played must be the offline render, frame for frame.
# usage: e2e_host_play.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1 bin=$2
prog=$bin/shell/brackwater_seeded songtool=$bin/tools/songtool
song=$(head -1 "$bin/shell/embedded_song.txt" 2>/dev/null || true)
[ -x "$prog" ] || { echo "SKIP: no host program in $bin"; exit 0; }
[ -n "$song" ] || { echo "SKIP: the program carries no song image"; exit 0; }
grep -q "^  songtool render" <<<"$("$songtool" --help)" || { echo "SKIP: songtool has no render command"; exit 0; }

play_seconds=3
source "$src/tests/e2e/wait.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$songtool" render "$song" "$work/render.wav" --float --seconds $((play_seconds + 5)) >/dev/null 2>&1

# One take: play, close the box after some seconds of music, compare what the driver got with
# the render. Exits on a fault of the program; returns 1 when only the comparison failed.
take() {
  rm -f "$work/input" "$work/capture.raw"
  mkfifo "$work/input"
  # No display: the box falls back to the terminal and closes on Enter.
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" \
    timeout 300 "$prog" <"$work/input" >"$work/stdout" 2>"$work/stderr" &
  app=$!
  exec 3>"$work/input"
  wait_for 60 "the box's text and caption" shown || { echo "FAIL: the box was not shown:"; cat "$work/stdout"; exit 1; }
  # Some seconds of music through the driver, however slowly a busy machine feeds it.
  wait_for 120 "$play_seconds s of music from the sound driver" captured || { echo FAIL; exit 1; }
  kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended while its box was open:"; cat "$work/stderr"; exit 1; }
  closed=$(date +%s%N)
  echo >&3
  rc=0; wait "$app" || rc=$?
  exec 3>&-
  took=$((($(date +%s%N) - closed) / 1000000))
  echo "exit status $rc, $took ms after the box was closed"
  [ "$rc" -eq 0 ] || { cat "$work/stderr"; exit 1; }
  # 1000 ms of fade and the buffer's lead; the limit only catches a program that hangs.
  [ "$took" -lt "$wait_exit_ms" ] || { echo "FAIL: the program took too long to end"; exit 1; }
  python3 "$src/tests/e2e/compare_stream.py" "$work/capture.raw" "$work/render.wav" \
    --min-frames $(((play_seconds - 2) * 44100))
}
shown() { grep -q '^Brackwater$' "$work/stdout" && grep -qF 'Olm/KV^PNZ' "$work/stdout"; }
captured() { [ "$(stat -c %s "$work/capture.raw" 2>/dev/null || echo 0)" -ge $((play_seconds * 44100 * 4)) ]; }
# A machine with every core busy can starve the program's feeder into a gap that the driver
# fills; up to two more takes are allowed then.
takes 3 "the capture" take || exit 1

# Without a sound device the program is silent, and still ends promptly once its box closes.
start=$(date +%s%N)
rc=0
(sleep 0.5; echo) | env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=none-such \
  timeout 300 "$prog" >"$work/stdout" 2>&1 || rc=$?
took=$((($(date +%s%N) - start) / 1000000))
echo "without a device: exit status $rc after $took ms"
[ "$rc" -eq 0 ] && [ "$took" -lt "$wait_exit_ms" ] || { echo "FAIL: no prompt exit without a device"; exit 1; }
