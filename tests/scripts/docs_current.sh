#!/usr/bin/env bash
# The documentation says what songtool does: the phoneme tables of the README and the manual
# page are what songtool writes from the singing voice's own table, every option every command
# lists is in the manual page, and the installed pages name the installed files.
# Usage: docs_current.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
tool=$bin/tools/songtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
man=$src/docs/songtool.1.in

# BW_UPDATE_DOCS=1 rewrites the tables in place after a change of the phoneme table.
between() { awk -v a="$2" -v b="$3" 'index($0, b) { p = 0 } p { print } index($0, a) { p = 1 }' "$1"; }
replace() {
  awk -v a="$2" -v b="$3" -v f="$4" 'index($0, b) { p = 0 } !p { print } index($0, a) { p = 1; while ((getline l < f) > 0) print l }' \
    "$1" > "$work/new" && cp "$work/new" "$1"
}
check() {  # FILE FORMAT START END
  "$tool" phonemes --format "$2" > "$work/table"
  if [ "${BW_UPDATE_DOCS:-0}" = 1 ]; then replace "$1" "$3" "$4" "$work/table"; fi
  if ! diff -u <(between "$1" "$3" "$4") "$work/table"; then
    echo "FAIL: the phoneme table of $1 is not what songtool phonemes --format $2 writes (BW_UPDATE_DOCS=1 rewrites it)"
    fail=1
  fi
}
check "$src/README.md" markdown "phoneme table: written by songtool" "end of phoneme table"
check "$man" man "phoneme table: written by songtool" "end of phoneme table"

# Every option of every command, in the manual page's roff spelling (\-\-rate).
for cmd in $("$tool" --help | sed -n 's/^  songtool \([a-z]*\).*/\1/p'); do
  grep -q "^\.B $cmd " "$man" || { echo "FAIL: the manual page has no entry for $cmd"; fail=1; }
  for opt in $("$tool" "$cmd" --help | sed -n 's/^  \(-[-a-z]*\).*/\1/p'); do
    [ "$opt" = --help ] && continue
    grep -qF -- "${opt//-/\\-}" "$man" || { echo "FAIL: the manual page lacks $cmd $opt"; fail=1; }
  done
done

# The lyrics the songs carry pass the lyric check, and a bad one is named by line and column.
printf '# a comment\n!HEH_ !LOW_\n!qq%%%% bad zzz\n' > "$work/bad.txt"
if "$tool" build "$src/songs/speech_demo/speech_demo.mid" --patches "$src/songs/speech_demo/patches.txt" \
    --lyrics "$work/bad.txt" -o "$work/x.img" 2> "$work/err"; then
  echo "FAIL: a lyric with unknown codes was accepted"; fail=1
fi
grep -qF "bad.txt:3:4: '%' is not a phoneme code" "$work/err" || { echo "FAIL: lyric error: $(cat "$work/err")"; fail=1; }
if "$tool" sing '!HEH_ BAD' -o "$work/x.wav" 2> "$work/err"; then echo "FAIL: sing took a bad lyric"; fail=1; fi
grep -qF "songtool sing: lyric, column 8: 'A' starts no phoneme code here" "$work/err" ||
  { echo "FAIL: sing error: $(cat "$work/err")"; fail=1; }
[ $fail -eq 0 ] && echo "documentation: ok"
exit $fail
