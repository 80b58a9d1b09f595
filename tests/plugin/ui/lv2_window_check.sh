#!/usr/bin/env bash
# The LV2 plugin's own window in jalv.gtk3 on JACK's dummy driver under a virtual display: it
# opens inside the host's window and draws, and three wheel steps on osc1.level reach the plugin
# through the host's control port: the control's bar, which the window draws from the plugin's
# value once its own change has settled, stays at 82 where it was at 70.
# usage: lv2_window_check.sh SOURCE_DIR LV2_BUNDLE
set -euo pipefail
src=$1 bundle=$2
source "$src/tests/e2e/wait.sh"
needs Xvfb xdotool xwininfo xwd jackd jalv.gtk3 python3
work_start
start_display "$work" 1400x900x24 || { echo FAIL; exit 1; }
start_jack "$work" bw_lv2_window_$$ || { echo FAIL; exit 1; }

# Only this bundle on the host's plugin path.
mkdir "$work/lv2"
ln -s "$(cd "$bundle" && pwd)" "$work/lv2/brackwater.lv2"
LV2_PATH=$work/lv2 timeout 300 jalv.gtk3 urn:brackwater:synth >"$work/jalv.log" 2>&1 &
pids+=($!)
window() { w=$(xwininfo -root -tree | awk '/"Brackwater": \("jalv/ {print $1; exit}'); [ -n "$w" ]; }
wait_for 120 "jalv's window with the plugin's" window || { echo "FAIL: no window"; cat "$work/jalv.log"; exit 1; }
echo "window $w"
pixel() {
  xwd -silent -id "$w" >"$work/shot.xwd"
  python3 "$src/tests/plugin/ui/xwd_png.py" "$work/shot.xwd" "$work/shot.png" "$@"
}
# Below the host's menu bar (25 pixels) the window lays out Oscillator 1's level at 300,342 and
# its bar along the cell's foot, 70/128 of the way to x 305, 82/128 to x 316.
bar_at() { pixel 311 351 | sed 's/.*: //'; }
drawn() { colours=$(pixel | sed 's/.*, \([0-9]*\) colours.*/\1/'); [ "$colours" -ge 100 ]; }
wait_for 60 "the window to draw" drawn || { echo "FAIL: the window did not draw"; exit 1; }
[ "$(bar_at)" = "44,50,61" ] || { echo "FAIL: osc1.level's bar is not at 70: $(bar_at)"; exit 1; }
xdotool mousemove --window "$w" 300 342 click --repeat 3 --delay 80 4
sleep 2
[ "$(bar_at)" = "110,160,230" ] || { echo "FAIL: osc1.level's bar did not stay at 82: $(bar_at)"; exit 1; }
echo OK
