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

[ $failures -eq 0 ] || exit 1
echo "songtool refusals: ok"
