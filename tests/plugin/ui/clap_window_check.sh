#!/usr/bin/env bash
# The CLAP plugin's own window in a small host under a virtual display: it opens, and three
# wheel steps on osc1.level, given as the window's input events, reach the plugin's parameter.
# usage: clap_window_check.sh SOURCE_DIR CLAP_WINDOW PLUGIN.clap
set -euo pipefail
src=$1 host=$2 plugin=$3
for t in Xvfb xdotool xwininfo; do
  command -v $t >/dev/null || { echo "SKIP: $t is not installed"; exit 0; }
done
source "$src/tests/e2e/wait.sh"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
Xvfb -displayfd 9 -screen 0 1400x900x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 60 "the virtual display (Xvfb)" test -s "$work/display" || { echo FAIL; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

LSAN_OPTIONS=suppressions=$src/tests/plugin/ui/lsan.supp "$host" "$plugin" osc1.level 300 >"$work/values" 2>"$work/host.log" &
pids+=($!)
window() { w=$(xwininfo -root -tree | awk '/"Brackwater": \(/ {print $1; exit}'); [ -n "$w" ]; }
wait_for 120 "the plugin's window" window || { echo "FAIL: no window"; cat "$work/host.log"; exit 1; }
echo "window $w"
wait_for 30 "the parameter's first value" grep -qx 'osc1.level 70' "$work/values" ||
  { echo "FAIL: osc1.level is not the built-in bank's 70:"; cat "$work/values" "$work/host.log"; exit 1; }
# Oscillator 1's level, where the window lays it out at its default size.
xdotool mousemove --window "$w" 300 317 click --repeat 3 --delay 80 4
wait_for 30 "osc1.level raised by the wheel" grep -qx 'osc1.level 82' "$work/values" ||
  { echo "FAIL: three wheel steps did not take osc1.level from 70 to 82:"; cat "$work/values"; exit 1; }
echo OK
