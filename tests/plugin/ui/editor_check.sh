#!/usr/bin/env bash
# The standalone instrument on JACK's dummy driver under a virtual display: its window opens and
# draws; the mouse wheel, a drag, a typed value, a program chosen in the list and a new modulation
# entry, all given as the window's own input events, reach the synthesizer, as the bank it saves
# (Ctrl+S) shows; that bank builds a song. A patch of a hundred modulation entries scrolls to its last. "Load bank…" opens the framework's file chooser, and
# the file chosen there becomes the bank.
# The meters move while a JACK sequencer plays notes into it.
# usage: editor_check.sh SOURCE_DIR BRACKWATER_SYNTH SONGTOOL [SCREENSHOT.png]
set -euo pipefail
src=$1 synth=$2 songtool=$3 shot=${4:-}
source "$src/tests/e2e/wait.sh"
needs Xvfb xdotool xwininfo xwd jackd python3
work_start
start_display "$work" 1400x900x24 || { echo FAIL; exit 1; }
start_jack "$work" bw_editor_$$ || { echo FAIL; exit 1; }

# The file chooser starts in the application's working folder, which holds two patch text files:
# the fixture's, and one patch of a hundred modulation entries (amounts 0 to 49, twice over).
mkdir "$work/banks"
cp "$src/songs/fixtures/fixture.patches" "$work/banks/quay.txt"
{
  echo "patch 0-127 Many"
  for i in $(seq 0 99); do echo "  mod velocity filter1.cutoff $((i % 50))"; done
} >"$work/banks/many.txt"
(cd "$work/banks" && BRACKWATER_EDITOR_SAVE=$work/bank.txt LSAN_OPTIONS=suppressions=$src/tests/plugin/ui/lsan.supp \
  exec timeout 300 "$synth") >"$work/synth.log" 2>&1 &
app=$!
pids+=($app)
window() { w=$(xwininfo -root -tree | awk '/"Brackwater": \(/ {print $1; exit}'); [ -n "$w" ]; }
wait_for 120 "the editor's window" window || { echo "FAIL: no window"; cat "$work/synth.log" "$work/jackd.log"; exit 1; }
echo "window $w"
grep -q "loaded successfully" "$work/synth.log" || { echo "FAIL: the standalone did not reach JACK:"; cat "$work/synth.log"; exit 1; }

# The window draws: a screenshot of many colours (text, panels, bars), not one blank fill.
sleep 1
xwd -silent -id "$w" >"$work/shot.xwd"
summary=$(python3 "$src/tests/plugin/ui/xwd_png.py" "$work/shot.xwd" "$work/shot.png")
echo "screenshot: $summary"
colours=${summary#*, }
colours=${colours%% *}
[ "$colours" -ge 100 ] || { echo "FAIL: the window holds $colours colours"; exit 1; }
[ -z "$shot" ] || cp "$work/shot.png" "$shot"

# The meters move while notes play: a JACK sequencer's notes lift channel 1's level bar (the
# window's first meter, green when lit).
meter() {
  xwd -silent -id "$w" >"$work/meter.xwd"
  python3 "$src/tests/plugin/ui/xwd_png.py" "$work/meter.xwd" "$work/meter.png" 13 740 | sed 's/.*: //'
}
[ "$(meter)" = "40,44,52" ] || { echo "FAIL: channel 1's meter is lit before any note: $(meter)"; exit 1; }
jack_midiseq bw_notes 24000 0 60 20000 8000 64 20000 >/dev/null 2>&1 &
pids+=($!)
wait_for 30 "the sequencer's port" jack_connect bw_notes:out Brackwater:events-in 2>/dev/null ||
  { echo "FAIL: no sequencer"; exit 1; }
lit() { [ "$(meter)" = "90,190,120" ]; }
wait_for 30 "channel 1's meter to move" lit || { echo "FAIL: the meter stayed at $(meter)"; exit 1; }
echo "meters: channel 1 lit while notes play"
kill "${pids[-1]}"

# Saves the bank (Ctrl+S) until the saved text holds every given line of program 0's patch.
patch0() { awk '/^patch / {p = ($2 ~ /^0(,|-|$)/)} p' "$work/bank.txt"; }
saved_with() {
  rm -f "$work/bank.txt"
  xdotool key ctrl+s
  wait_for 10 "the saved bank" test -s "$work/bank.txt" || return 1
  local line
  for line in "$@"; do patch0 | grep -Eq "^ +$line\$" || return 1; done
}
xdotool windowfocus --sync "$w" || true
saved_with 'osc1\.level +70' || { echo "FAIL: the saved bank is not the built-in one"; cat "$work/bank.txt"; exit 1; }
mods_before=$(patch0 | grep -c '^ *mod ')

# Where the window lays out program 0's controls at its default size: Oscillator 1's level and
# the voice's pan (the second column's panels), and the modulation list's "add" row below them.
xdotool mousemove --window "$w" 300 317 click --repeat 3 --delay 80 4
wait_for 20 "osc1.level raised by the wheel" saved_with 'osc1\.level +82' ||
  { echo "FAIL: three wheel steps up did not take osc1.level from 70 to 82"; patch0; exit 1; }
# A drag of 20 pixels up is ten steps.
xdotool mousemove --window "$w" 300 317 mousedown 1 sleep 0.2 mousemove --window "$w" 300 307 sleep 0.2 \
  mousemove --window "$w" 300 297 sleep 0.2 mouseup 1
wait_for 20 "osc1.level dragged up" saved_with 'osc1\.level +92' ||
  { echo "FAIL: a drag of 20 pixels up did not take osc1.level from 82 to 92"; patch0; exit 1; }
xdotool mousemove --window "$w" 300 71 click --repeat 2 --delay 60 1
xdotool type --delay 50 -- '-20'
xdotool key Return
wait_for 20 "the typed pan" saved_with 'pan +-20' 'osc1\.level +92' ||
  { echo "FAIL: typing -20 into pan did not reach the synthesizer"; patch0; exit 1; }
# The list runs in columns of nine rows, 256 pixels apart.
xdotool mousemove --window "$w" $((300 + 256 * (mods_before / 9))) $((602 + 20 * (mods_before % 9) + 9)) click 1
wait_for 20 "the added modulation entry" saved_with 'mod velocity +filter1\.cutoff +\+32' 'pan +-20' ||
  { echo "FAIL: the new modulation entry is not in the bank"; patch0; exit 1; }
[ "$(patch0 | grep -c '^ *mod ')" -eq $((mods_before + 1)) ] || { echo "FAIL: the entries did not grow by one"; exit 1; }

# A click on program 5 in the list makes it the edited one: the wheel then changes its patch
# (osc1.level is 96 where the text leaves it out) and program 0's stays as it was.
level5() {
  awk '/^patch / {p = ($2 ~ /(^|,)5(,|-|$)/)} p && $1 == "osc1.level" {v = $2} END {print v ? v : 96}' "$work/bank.txt"
}
before5=$(level5)
xdotool mousemove --window "$w" 100 128 click 1
sleep 0.5
xdotool mousemove --window "$w" 300 317 click 4
program5() { saved_with 'osc1\.level +92' && [ "$(level5)" -eq $((before5 + 4)) ]; }
wait_for 20 "program 5's osc1.level raised" program5 ||
  { echo "FAIL: after choosing program 5 the wheel did not raise its osc1.level from $before5 by 4"; exit 1; }

# The saved bank is patch text that songtool builds a song with.
"$songtool" build "$src/songs/brackwater/brackwater.mid" --patches "$work/bank.txt" -o "$work/song.img" >"$work/build.log" 2>&1 ||
  { echo "FAIL: songtool build refused the saved bank"; exit 1; }

# "Load bank…" (top right) opens the framework's file chooser on the working folder; a key
# selects the file by its first letter and Return opens it: the fixture's patches become the
# bank, as the saved bank shows.
chooser() { c=$(xwininfo -root -tree | awk '/"Brackwater: bank"/ {print $1; exit}'); [ -n "$c" ]; }
# choose LETTER: clicks "Load bank…" and opens the first file of the chooser's folder whose name
# starts with LETTER.
choose() {
  xdotool mousemove --window "$w" 1090 20 click 1
  wait_for 20 "the file chooser" chooser || { echo "FAIL: Load bank… opened no file chooser"; exit 1; }
  xdotool windowfocus --sync "$c" || true
  xdotool key "$1"
  sleep 0.5
  xdotool key Return
}
choose q
loaded() {
  chooser && return 1
  xdotool windowfocus --sync "$w" || true
  rm -f "$work/bank.txt"
  xdotool key ctrl+s
  wait_for 10 "the saved bank" test -s "$work/bank.txt" && grep -Eq '^patch [0-9,-]+ Lead$' "$work/bank.txt"
}
wait_for 20 "the chosen bank" loaded || { echo "FAIL: the chosen file did not become the bank"; cat "$work/bank.txt"; exit 1; }
grep -q "^patch 3 Voice\$" "$work/bank.txt" || { echo "FAIL: the loaded bank is not the chosen file's"; exit 1; }
echo "load: the file chosen in the framework's chooser is the bank"

# The bank of a hundred entries, chosen the same way: the list shows 36 at a time, and the wheel
# over its title pages down (a column a step, stopping at the last page: entries 73 to 100 and
# the add row). The hundredth entry is then the fourth column's first row, whose amount a click
# raises by eight; the saved bank holds the change and all hundred entries.
choose m
many() {
  chooser && return 1
  xdotool windowfocus --sync "$w" || true
  saved_with 'mod velocity +filter1\.cutoff +\+49'
}
wait_for 20 "the bank of many entries" many || { echo "FAIL: the bank of many entries did not load"; patch0; exit 1; }
xdotool mousemove --window "$w" 300 588 click --repeat 12 --delay 60 5
sleep 0.5
xdotool mousemove --window "$w" $((238 + 3 * 256 + 220)) 611 click 1
last_raised() {
  saved_with && [ "$(patch0 | grep -c '^ *mod ')" -eq 100 ] &&
    patch0 | grep '^ *mod ' | tail -1 | grep -Eq '^ +mod velocity +filter1\.cutoff +\+57$' &&
    patch0 | grep '^ *mod ' | sed -n 99p | grep -Eq '\+48$'
}
wait_for 20 "the last entry raised" last_raised ||
  { echo "FAIL: the hundredth entry's amount did not go from +49 to +57"; patch0 | grep '^ *mod ' | tail -3; exit 1; }
echo "modulation: the hundredth of a hundred entries reached by the wheel and changed"
kill -0 "$app" 2>/dev/null || { echo "FAIL: the standalone ended"; cat "$work/synth.log"; exit 1; }
echo OK
