#!/usr/bin/env bash
# A plugin's own window in one of our small hosts (clap_window, vst3_window) under a virtual
# display: it opens, and three wheel steps on osc1.level, given as the window's input events,
# reach the plugin's parameter.
# Then once more without a display, where the plugin must offer no window and play on (the
# framework's window would fail there).
# usage: window_check.sh SOURCE_DIR HOST PLUGIN [wine]
# With wine, the Windows host (clap_window.exe) and plugin run under Wine, on the Windows checks'
# display (large enough for the window) and prefix.
set -euo pipefail
src=$1 host=$2 plugin=$3 runner=${4:-}
source "$src/tests/e2e/wait.sh"
needs Xvfb xdotool xwininfo
work_start
cleanup() {
  if [ "$runner" = wine ]; then wine_env_stop; fi
  work_end
}
trap cleanup EXIT
if [ "$runner" = wine ]; then
  source "$src/tests/e2e/wine_env.sh"
  WINE_ENV_SCREEN=1400x900x24 wine_env_start "$work" || { echo FAIL; exit 1; }
else
  start_display "$work" 1400x900x24 || { echo FAIL; exit 1; }
fi

window() { w=$(xwininfo -root -tree | awk '/"Brackwater": \(/ {print $1; exit}'); [ -n "$w" ]; }
# A host whose window the display could not give a view (seen with every core busy: the
# framework could not open the display it had just been offered) is started again, on a new
# display, up to three times before the check fails.
for try in 1 2 3; do
  LSAN_OPTIONS=suppressions=$src/tests/plugin/ui/lsan.supp $runner "$host" "$plugin" osc1.level 300 >"$work/values" 2>"$work/host.log" &
  pids+=($!)
  host_running() { kill -0 "${pids[-1]}" 2>/dev/null; }
  no_view() { grep -q "Failed to create Pugl view" "$work/host.log"; }
  window_or_exit() { window || ! host_running || no_view; }
  wait_for 120 "the plugin's window" window_or_exit || true
  window && break
  echo "no window on try $try:"; cat "$work/host.log"
  xdpyinfo >/dev/null 2>&1 || { echo "the display did not answer either; its log:"; cat "${xvfb_log:-/dev/null}"; }
  ((try < 3)) || { echo "FAIL: no window"; exit 1; }
  kill "${pids[-1]}" 2>/dev/null || true
  if [ "$runner" != wine ]; then start_display "$work" 1400x900x24 || { echo FAIL; exit 1; }; fi
done
echo "window $w"
# Wine draws the window's frame itself: the plugin's view is the frame's child of its size.
if [ "$runner" = wine ]; then
  view=$(xwininfo -children -id "$w" | awk '/ 1280x800\+/ {print $1; exit}')
  [ -n "$view" ] || { echo "FAIL: no view of 1280 by 800 in Wine's window"; xwininfo -children -id "$w"; exit 1; }
  w=$view
  # It draws: a screenshot of many colours (text, panels, bars), not one blank fill.
  drawn() {
    xwd -silent -id "$w" >"$work/shot.xwd"
    summary=$(python3 "$src/tests/plugin/ui/xwd_png.py" "$work/shot.xwd" "$work/shot.png")
    colours=${summary#*, }
    [ "${colours%% *}" -ge 100 ]
  }
  wait_for 60 "the window to draw" drawn || { echo "FAIL: the window did not draw: $summary"; exit 1; }
  echo "screenshot: $summary"
fi
# Wine's console ends lines with CR LF.
value_is() { tr -d '\r' <"$work/values" | grep -qx "osc1.level $1"; }
wait_for 60 "the parameter's first value" value_is 70 ||
  { echo "FAIL: osc1.level is not the built-in bank's 70:"; cat "$work/values" "$work/host.log"; exit 1; }
# Oscillator 1's level, where the window lays it out at its default size.
xdotool mousemove --window "$w" 300 317 click --repeat 3 --delay 80 4
wait_for 30 "osc1.level raised by the wheel" value_is 82 ||
  { echo "FAIL: three wheel steps did not take osc1.level from 70 to 82:"; cat "$work/values"; exit 1; }
DISPLAY= LSAN_OPTIONS=suppressions=$src/tests/plugin/ui/lsan.supp timeout 120 $runner "$host" "$plugin" osc1.level 2 \
  --or-play >"$work/alone" 2>"$work/alone.log" ||
  { echo "FAIL: without a display the host did not play on:"; tr -d '\r' <"$work/alone"; tail "$work/alone.log"; exit 1; }
tr -d '\r' <"$work/alone" | grep -qx "no window" && tr -d '\r' <"$work/alone" | grep -qx "osc1.level 70" ||
  { echo "FAIL: without a display the plugin did not refuse its window and play:"; cat "$work/alone"; exit 1; }
echo "without a display: no window, and the plugin plays on"
echo OK
