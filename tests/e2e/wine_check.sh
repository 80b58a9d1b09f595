#!/usr/bin/env bash
# The Windows build under Wine: the cross-built songtool renders the songs to the same bits
# as the host build; brackwater_seeded.exe and a program that `songtool exe --seed 0` made
# from the fixture song, played through the device buffer into a null sink, play what the
# host's offline render holds, followed by the 1000 ms fade; a C program linked with the
# installed player library, with the C runtime and without one packed behind the library's
# loader, refuses damaged songs, keeps the clock of what is heard and plays what the render
# holds; the intro example plays and fades; a program whose song or packed player (or packed
# intro) is damaged shows its box in silence and ends.
# usage: wine_check.sh SOURCE_DIR HOST_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
src=$(realpath "$1") host=$(realpath "$2") win=$(realpath "$3")
here=$src/tests/e2e
if ! command -v wine >/dev/null; then
  echo "SKIP: Wine is not installed (tests/e2e/wine_deps.sh could not install it)"
  exit 0
fi
for f in "$host/tools/songtool" "$win/tools/songtool.exe" "$win/shell/brackwater.exe" \
         "$win/shell/brackwater_seeded.exe" "$win/shell/songplayer.exe"; do
  [ -e "$f" ] || { echo "FAIL: $f is missing"; exit 1; }
done

work=$(mktemp -d)
source "$here/wine_env.sh"
trap 'wine_env_stop; rm -rf "$work"' EXIT
wine_env_start "$work/env"
cd "$work"
fail=0

echo "-- brackwater.exe: $(stat -c %s "$win/shell/brackwater.exe") bytes; DLLs:" \
  $(i686-w64-mingw32-objdump -p "$win/shell/brackwater.exe" | awk '/DLL Name/ {print $3}')

echo "-- renders: songtool.exe under Wine against the host songtool"
songs=("$src"/songs/fixtures/*.img)
[ -f "$src/songs/brackwater/brackwater.img" ] && songs+=("$src/songs/brackwater/brackwater.img")
for song in "${songs[@]}"; do
  name=$(basename "$song" .img)
  cp "$song" "$name.img"
  for kind in float pcm; do
    opts=(--seconds 30); [ $kind = float ] && opts+=(--float)
    "$host/tools/songtool" render "$name.img" "host-$name-$kind.wav" "${opts[@]}" >/dev/null 2>&1
    timeout 300 wine "$win/tools/songtool.exe" render "$name.img" "wine-$name-$kind.wav" "${opts[@]}" \
      >"wine-$name.log" 2>&1 || { echo "FAIL: songtool.exe render $name failed:"; cat "wine-$name.log"; fail=1; continue; }
    h=$(sha256sum <"host-$name-$kind.wav" | cut -c1-16) w=$(sha256sum <"wine-$name-$kind.wav" | cut -c1-16)
    if [ "$h" = "$w" ]; then echo "$name ($kind): identical, sha256 $h"
    else echo "FAIL: $name ($kind): host sha256 $h, Windows build $w"; fail=1; fi
  done
done

# Runs a program under Wine while recording the null sink; closes its box (found by the
# caption $3) after $2 seconds, with the key $4 (Return). Leaves capture.raw and prints the time from closing to the
# end of the process.
play_under_wine() {
  local exe=$1 seconds=$2 caption=${3:-Olm/KV} key=${4:-Return} w app rec closed rc=0
  parec --device=nul.monitor --rate=44100 --channels=2 --format=s16le --latency-msec=200 --raw \
    >capture.raw &
  rec=$!
  sleep 1
  timeout 600 wine "$exe" &
  app=$!
  if ! w=$(wine_env_find_window "$caption" 180); then
    echo "FAIL: the message box of $(basename "$exe") did not appear"
    kill "$app" "$rec" 2>/dev/null; wait "$app" "$rec" 2>/dev/null || true
    return 1
  fi
  echo "box: window '$(xdotool getwindowname "$w")'"
  sleep "$seconds"
  closed=$(date +%s%N)
  xdotool windowfocus --sync "$w" key "$key"
  wait "$app" || rc=$?
  echo "exit status $rc, $((($(date +%s%N) - closed) / 1000000)) ms after the box was closed"
  sleep 0.3
  kill "$rec" 2>/dev/null; wait "$rec" 2>/dev/null || true
  return "$rc"
}

echo "-- brackwater.exe under Wine: the box, the exit"
play_under_wine "$win/shell/brackwater.exe" 2 || fail=1

echo "-- brackwater_seeded.exe under Wine against the host's offline render"
song=$(head -1 "$host/shell/embedded_song.txt")
"$host/tools/songtool" render "$song" render.wav --float --seconds 12 >/dev/null 2>&1
# The capture is live audio through Wine's sound server; on a busy machine it can miss the start
# of the stream. Up to two more takes are allowed then (takes, in wait.sh).
# A take plays PROGRAM for some seconds and compares the capture with RENDER.
played_as_rendered() {  # PROGRAM RENDER [CAPTION]
  play_under_wine "$1" 4 ${3:+"$3"} &&
    python3 "$here/compare_stream.py" capture.raw "$2" --allow-skips --min-frames $((2 * 44100))
}
takes 3 "the capture" played_as_rendered "$win/shell/brackwater_seeded.exe" render.wav || fail=1

echo "-- a program made by songtool exe from the fixture song against its offline render"
"$host/tools/songtool" exe "$src/songs/fixtures/fixture.img" -o fixture_check.exe --stub "$win/shell/songplayer.exe" \
  --text "fixture song" --caption "fixture check" --seed 0 || fail=1
"$host/tools/songtool" render "$src/songs/fixtures/fixture.img" fixture.wav --float --seconds 12 >/dev/null 2>&1
takes 3 "the capture" played_as_rendered fixture_check.exe fixture.wav "fixture check" || fail=1

# clock_check EXE: runs the library program EXE (library_clock.c) while recording the null sink:
# it refuses the damaged songs, keeps the clock of what is heard and plays what the render holds.
clock_check() {
  echo "$1: $(stat -c %s "$1") bytes; DLLs:" $(i686-w64-mingw32-objdump -p "$1" | awk '/DLL Name/ {print $3}')
  takes 3 "the library check" clock_take "$1"
}
clock_take() {
  local exe=$1 rc=0 rec
  parec --device=nul.monitor --rate=44100 --channels=2 --format=s16le --latency-msec=200 --raw >capture.raw &
  rec=$!
  sleep 1
  timeout 120 wine "$exe" >clock.log 2>&1 || rc=$?
  sleep 0.3
  kill "$rec" 2>/dev/null; wait "$rec" 2>/dev/null || true
  head -1 clock.log
  echo "exit status $rc"
  [ "$rc" = 0 ] && grep -qE '^refused 4 of 4$' clock.log && python3 "$here/check_clock.py" clock.log timing.txt &&
    python3 "$here/compare_stream.py" capture.raw fixture.wav --allow-skips --min-frames $((2 * 44100))
}

echo "-- the player library: a C program linked as the README says, against the installed library"
cmake --install "$win" --prefix "$work/sdk" >/dev/null
"$host/tools/songtool" export "$src/songs/fixtures/fixture.img" -o song.c --name song >/dev/null
"$host/tools/songtool" timing "$src/songs/fixtures/fixture.img" >timing.txt
if i686-w64-mingw32-gcc -O2 -I"$work/sdk/include" "$here/library_clock.c" song.c -L"$work/sdk/lib" \
     -lbrackwater -ldsound -luser32 -lkernel32 -o library_clock.exe; then
  clock_check library_clock.exe || fail=1
else
  echo "FAIL: the C program did not build against the installed library"; fail=1
fi

echo "-- the same program without a C runtime, packed behind the library's loader as the README says"
if i686-w64-mingw32-gcc -Os -DCLOCK_NO_C_RUNTIME -I"$work/sdk/include" "$here/library_clock.c" song.c \
     -nostdlib -Wl,-e,_introBoot -Wl,-T,"$work/sdk/lib/brackwater.ld" -Wl,--gc-sections -s \
     -Wl,--disable-dynamicbase,--disable-reloc-section -L"$work/sdk/lib" \
     -lbrackwater -ldsound -luser32 -lkernel32 -lgcc -o clock_linked.exe &&
   "$host/tools/songtool" pack clock_linked.exe -o library_clock_packed.exe; then
  clock_check library_clock_packed.exe || fail=1
else
  echo "FAIL: the C program did not link or pack in the self-unpacking layout"; fail=1
fi

echo "-- brackwater_intro.exe: its window, the music, and Escape fading out to silence"
intro=$win/examples/intro/brackwater_intro.exe
echo "brackwater_intro.exe: $(stat -c %s "$intro") bytes; DLLs:" \
  $(i686-w64-mingw32-objdump -p "$intro" | awk '/DLL Name/ {print $3}')
if play_under_wine "$intro" 3 "Brackwater intro" Escape; then
  python3 - capture.raw <<'PY' || fail=1
import array, sys
a = array.array("h", open(sys.argv[1], "rb").read())
loud = max((abs(x) for x in a), default=0)
tail = max((abs(x) for x in a[-8820:]), default=0)
print(f"intro: {len(a) / 88200:.1f} s captured, peak {loud}, last 0.1 s peak {tail}")
sys.exit(0 if loud > 1000 and tail == 0 else "FAIL: the intro played nothing, or did not fade to silence")
PY
else
  fail=1
fi

# Damages one byte of the section SECTION of program $1 (at $3 bytes before its end) into $2.
damage() {
  python3 - "$@" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", b, 0x3C)[0]
n, opt = struct.unpack_from("<HH", b, pe + 6)[0], struct.unpack_from("<H", b, pe + 20)[0]
for i in range(n):
    name, vsize, addr, rsize, raw = struct.unpack_from("<8sIIII", b, pe + 24 + opt + 40 * i)
    if name.rstrip(b"\0") == sys.argv[3].encode():
        b[raw + vsize - int(sys.argv[4])] ^= 0x5A
open(sys.argv[2], "wb").write(b)
PY
}

# The song's stream past its header and strings; the player's stream in the middle, where the
# engine's code lies.
for kind in song player; do
  if [ $kind = song ]; then damage fixture_check.exe damaged.exe .song 200
  else damage fixture_check.exe damaged.exe .boot 12000; fi
  echo "-- a program whose packed $kind is damaged: the box, silence, a clean exit"
  if play_under_wine damaged.exe 1 "fixture check"; then
    if python3 -c "import sys; sys.exit(any(open('capture.raw','rb').read()))"; then
      echo "damaged $kind: the box showed, nothing played"
    else
      echo "FAIL: the program with a damaged $kind played sound"; fail=1
    fi
  else
    fail=1
  fi
done

echo "-- brackwater_intro.exe with its packed part damaged: a box says so, silence, exit status 1"
damage "$intro" damaged_intro.exe .boot 12000
rc=0
play_under_wine damaged_intro.exe 1 "Error" >play.log || rc=$?
cat play.log
if grep -q '^box:' play.log && [ "$rc" = 1 ] && python3 -c "import sys; sys.exit(any(open('capture.raw','rb').read()))"; then
  echo "damaged intro: the box showed, nothing played"
else
  echo "FAIL: the damaged intro played sound or ended with status $rc"; fail=1
fi

[ "$fail" = 0 ] && echo "Windows checks: OK" || echo "Windows checks: FAILED"
exit "$fail"
