#!/usr/bin/env bash
# A plugin's own window in one of our small hosts (clap_window, vst3_window) under a virtual
# display: it opens, and three wheel steps on osc1.level, given as the window's input events,
# reach the plugin's parameter.
# usage: window_check.sh SOURCE_DIR HOST PLUGIN [wine]
# With wine, the Windows host and plugin run under Wine, on the Windows checks' display and prefix.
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
  wine_env_start "$work" || { echo FAIL; exit 1; }
else
  start_display "$work" 1400x900x24 || { echo FAIL; exit 1; }
fi

window() { w=$(xwininfo -root -tree | awk '/"Brackwater": \(/ {print $1; exit}'); [ -n "$w" ]; }
# A host whose window the display could not give a view (seen once with every core busy) is
# started once more before the check fails.
for try in 1 2; do
  LSAN_OPTIONS=suppressions=$src/tests/plugin/ui/lsan.supp $runner "$host" "$plugin" osc1.level 300 >"$work/values" 2>"$work/host.log" &
  pids+=($!)
  host_running() { kill -0 "${pids[-1]}" 2>/dev/null; }
  window_or_exit() { window || ! host_running; }
  wait_for 120 "the plugin's window" window_or_exit || true
  window && break
  echo "no window on try $try:"; cat "$work/host.log"
  ((try < 2)) || { echo "FAIL: no window"; exit 1; }
done
echo "window $w"
# Wine's console ends lines with CR LF.
value_is() { tr -d '\r' <"$work/values" | grep -qx "osc1.level $1"; }
wait_for 60 "the parameter's first value" value_is 70 ||
  { echo "FAIL: osc1.level is not the built-in bank's 70:"; cat "$work/values" "$work/host.log"; exit 1; }
# Oscillator 1's level, where the window lays it out at its default size.
xdotool mousemove --window "$w" 300 317 click --repeat 3 --delay 80 4
wait_for 30 "osc1.level raised by the wheel" value_is 82 ||
  { echo "FAIL: three wheel steps did not take osc1.level from 70 to 82:"; cat "$work/values"; exit 1; }
echo OK
