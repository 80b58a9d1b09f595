#!/usr/bin/env bash
# songtool play --watch through SDL's disk audio driver: a saved patch file is rebuilt and
# played on from the position being heard, a broken save keeps the last good build playing
# with the error on the status line, and Enter still ends with the fade.
# Usage: songtool_watch.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
tool=$bin/tools/songtool
grep -q "^  songtool play" <<<"$("$tool" --help)" || { echo "SKIP: songtool was built without a sound output"; exit 0; }
source "$src/tests/e2e/wait.sh"
work=$(mktemp -d)
app=
cleanup() { [ -n "$app" ] && kill "$app" 2>/dev/null; [ -n "${BW_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/err" >&2; echo "status lines:" >&2; tr '\r' '\n' < "$work/out" | tail -20 >&2; exit 1; }
cp "$src"/songs/brackwater/{brackwater.mid,patches.txt,settings.txt,lyrics.txt} "$work/"
cd "$work"

# Status lines as "SECONDS TEXT", one per redraw.
status() { sed -n 's/^ *\([0-9]*\):\([0-9.]*\) *[0-9]*:[0-9]  |.*|  \(.*\)$/\1 \2 \3/p' out |
  awk '{ printf "%.1f", $1 * 60 + $2; $1 = $2 = ""; print }'; }
# Waits up to 60 s for a status line matching $1 after line $2; prints its line number.
wait_line() {
  for _ in $(seq $((600 * ${BW_WAIT_SCALE:-1}))); do
    n=$(status | awk -v from="$2" -v re="$1" 'NR > from && $0 ~ re { print NR; exit }')
    [ -n "$n" ] && { echo "$n"; return 0; }
    sleep 0.1
  done
  return 1
}
heard() { status | sed -n "${1}p" | cut -d' ' -f1; }
# Waits up to 60 s until the newest status line is half a second of music past $1 (a loaded
# machine feeds the sound driver in bursts); prints its line number.
played_past() {
  for _ in $(seq $((600 * ${BW_WAIT_SCALE:-1}))); do
    m=$(status | wc -l)
    awk -v a="$1" -v b="$(heard "$m")" 'BEGIN { exit !(b >= a + 0.5) }' && { echo "$m"; return 0; }
    sleep 0.1
  done
  return 1
}

mkfifo input
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" timeout 600 "$tool" play brackwater.mid \
  --patches patches.txt --settings settings.txt --lyrics lyrics.txt --start 20000 --watch \
  < input > out 2> err &
app=$!
exec 3> input
first=$(wait_line playing 0) || fail "never played"
awk -v t="$(heard "$first")" 'BEGIN { exit !(t >= 20.0 && t < 21.0) }' || fail "started at $(heard "$first") s, not 20 s"
sleep 2

# A real change: the bass becomes a sine.
before=$(status | wc -l)
at=$(heard "$before")
sed -i '0,/osc1.waveform      Pulse/s//osc1.waveform      Sine/' patches.txt
n=$(wait_line 'playing +rebuilt$' "$before") || fail "the change was not rebuilt"
after=$(heard "$n")
# Played on from where it was, not from the start nor far ahead (the status needs a moment to
# see the change, and a loaded machine may deliver a few seconds of music at once).
awk -v a="$at" -v b="$after" 'BEGIN { exit !(b >= a && b < a + 10) }' || fail "rebuilt at $after s after $at s"
later=$(played_past "$after") || fail "position after the rebuild: $(heard "$(status | wc -l)") s"
awk -v a="$after" -v b="$(heard "$later")" 'BEGIN { exit !(b < a + 10) }' ||
  fail "position after the rebuild: $(heard "$later") s"

# A broken save: the last good build plays on and the status shows the error's line.
printf 'patch 0 Broken\n' >> patches.txt
line=$(wc -l < patches.txt)
n=$(wait_line "patches.txt:$line: " "$later") || fail "no error on the status line"
m=$(played_past "$(heard "$n")") || fail "playing stopped on the error"
status | sed -n "${m}p" | grep -q "playing .*patches.txt:$line: " || fail "the error did not stay"
sed -i '$d' patches.txt
wait_line 'playing +rebuilt' "$m" > /dev/null || fail "the fix was not rebuilt"

echo >&3
rc=0
wait "$app" || rc=$?
app=
[ "$rc" -eq 0 ] || fail "exit status $rc: $(cat err)"
status | tail -1 | grep -q stopped || fail "did not end stopped"
# Written to a file, the status comes as plain lines with bar:beat, without a terminal's escape
# codes, and Enter is not offered when the input is no terminal.
! grep -q "$(printf '\033')\|$(printf '\r')" out || fail "escape codes written to a file"
! grep -q "Enter stops" out || fail "Enter offered without a terminal"
grep -q '^ *0:2[0-9]\.[0-9]  *1[0-9]:[1-4]  |' out || fail "no bar:beat beside the time"
# No gap in the stream: the longest run of silent frames between the start and Enter stays
# under 20 ms (the switches fade through a single zero frame).
python3 - capture.raw <<'PY' || fail "the stream has a gap"
import array, sys
a = array.array("h", open(sys.argv[1], "rb").read())
frames = len(a) // 2
first = next(i for i in range(frames) if a[2 * i] or a[2 * i + 1])
end = frames - 66150  # before the silence after the closing fade
run = longest = 0
for i in range(first, end):
    run = run + 1 if not (a[2 * i] or a[2 * i + 1]) else 0
    longest = max(longest, run)
print("longest silent run: %d frames of %d" % (longest, end - first))
sys.exit(0 if longest < 882 and end - first > 44100 * 3 else 1)
PY

# SIGTERM ends playing (the sound library must not swallow it).
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture2.raw" "$tool" play "$src/songs/fixtures/fixture.img" \
  < /dev/null > /dev/null 2>&1 &
app=$!
sleep 1
kill -TERM "$app"
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for $((wait_exit_ms / 1000)) "songtool play to end on SIGTERM" ended || fail "SIGTERM did not end songtool play"
app=
echo "songtool play --watch: ok"
