#!/usr/bin/env bash
# songtool refuses bad invocations and bad files with exit status 1 and a message naming them.
# Usage: songtool_cli.sh SOURCE_DIR BINARY_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
tool=$bin/tools/songtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mid=$src/songs/brackwater/brackwater.mid
pat=$src/songs/brackwater/patches.txt
img=$src/songs/fixtures/fixture.img
cd "$work"
mkdir folder
: > empty.img
head -c 500 "$img" > cut.img
head -c 300 "$mid" > cut.mid
echo "not a MIDI file" > text.mid
printf 'patch 0 A\n  osc1.level 300\n' > bad.txt

# refuse PATTERN ARGS...: songtool ARGS must exit with 1 (not crash) and print PATTERN to stderr.
refuse() {
  local pattern=$1
  shift
  "$tool" "$@" > out 2> err < /dev/null
  local rc=$?
  if [ $rc -ne 1 ] || ! grep -q -- "$pattern" err; then
    echo "FAIL: songtool $* -> status $rc, stderr: $(head -c 300 err) (wanted '$pattern')" >&2
    failures=$((failures + 1))
  fi
}

refuse "folder: cannot read: Is a directory" build folder --patches "$pat" -o x.img
refuse "folder: cannot read: Is a directory" build "$mid" --patches folder -o x.img
refuse "folder: cannot read: Is a directory" build "$mid" --patches "$pat" --lyrics folder -o x.img
refuse "nosuch.mid: cannot open: No such file" build nosuch.mid --patches "$pat" -o x.img
refuse "text.mid: byte 0: not a Standard MIDI File" build text.mid --patches "$pat" -o x.img
refuse "cut.mid: byte [0-9]*: " build cut.mid --patches "$pat" -o x.img
head -c 10 "$mid" > header.mid
python3 -c "print('a' * 9000)" > long.txt
refuse "header.mid: byte 0: the 'MThd' header chunk is cut off" build header.mid --patches "$pat" -o x.img
refuse "long.txt:1: the lyrics pass the lyric block's limit of 8191 bytes" build "$mid" --patches "$pat" --lyrics long.txt -o x.img
refuse "folder: cannot open for writing: Is a directory" build "$mid" --patches "$pat" -o folder
refuse "bad.txt:2: value '300' of osc1.level" build "$mid" --patches bad.txt -o x.img
refuse "unknown option '--bogus'" build "$mid" --patches "$pat" --bogus -o x.img
refuse "folder: cannot read: Is a directory" info folder
refuse "nosuch.img: cannot open: No such file" timing nosuch.img
refuse "empty.img: offset 0: " events empty.img
refuse "cut.img: offset [0-9]*: " render cut.img x.wav
refuse "cut.img: offset [0-9]*: " patches cut.img
refuse "exclude each other" patches "$img" --no-settings --settings-only
refuse "unknown option '--bogus'" render "$img" x.wav --bogus
refuse "unknown option '--bogus'" events "$img" --bogus
refuse "--fade-ms .*--fade-at" render "$img" x.wav --fade-ms 1000
refuse "--seconds takes seconds" render "$img" x.wav --seconds -1
refuse "--seed takes a number" render "$img" x.wav --seed 99999999999999999999
refuse "x.wav: 86400 s at 44100 Hz exceed the 4 GiB" render "$img" x.wav --seconds 86400 --float
refuse "usage: songtool info" info "$img" extra
refuse "unknown command 'nosuch'" nosuch
# Strict options: a repeated option, a flag given a value, and the usage line after each.
refuse "songtool render: --rate is given twice" render "$img" x.wav --rate 8000 --rate 9000
refuse "usage: songtool render SONG OUT.wav" render "$img" x.wav --rate 8000 --rate 9000
refuse "--float takes no value" render "$img" x.wav --float=1
refuse "--seed needs a value" render "$img" x.wav --seed
# A MIDI file where an image belongs says how to build one; an image given the sources'
# options says they are for MIDI files.
refuse "brackwater.mid: a MIDI file, not a song image: build one with 'songtool build" info "$mid"
refuse "brackwater.mid: a MIDI file, not a song image" exe "$mid" -o x.exe
refuse "fixture.img: a song image, not a MIDI file: --patches and the other source options apply to MIDI files" \
  render "$img" x.wav --patches "$pat"
refuse "fixture.img: a song image, not a MIDI file" build "$img" --patches "$pat" -o x.img
refuse "--start 999999 ms lies past the end of the song" render "$img" x.wav --start 999999
refuse "--start bar 3 has 3 beats, not 4" render "$img" x.wav --start 3:4
refuse "--channel-map 17:1: '17:1' is not FROM:TO" build "$mid" --patches "$pat" --channel-map 17:1 -o x.img

# Every command answers --help with its usage and options on stdout and status 0, also
# where its arguments would be wrong; the list names every command.
commands=$("$tool" --help | sed -n 's/^  songtool \([a-z]*\).*/\1/p')
[ -n "$commands" ] || { echo "FAIL: songtool --help lists no commands" >&2; failures=$((failures + 1)); }
for cmd in $commands; do
  for args in "--help" "-h" "nosuch.img --bogus --help"; do
    # shellcheck disable=SC2086
    if ! "$tool" $cmd $args > out 2> err || ! head -1 out | grep -q "^usage: songtool $cmd" ||
        ! grep -q -- "--help" out || [ -s err ]; then
      echo "FAIL: songtool $cmd $args -> $(head -c 200 out) $(head -c 200 err)" >&2
      failures=$((failures + 1))
    fi
  done
  "$tool" help "$cmd" > out2 && cmp -s out out2 || { echo "FAIL: songtool help $cmd" >&2; failures=$((failures + 1)); }
done
"$tool" > out 2> err && { echo "FAIL: songtool without a command succeeded" >&2; failures=$((failures + 1)); }
grep -q "^  songtool build" err || { echo "FAIL: songtool alone does not list the commands" >&2; failures=$((failures + 1)); }

[ $failures -eq 0 ] || exit 1
echo "songtool refusals: ok"
