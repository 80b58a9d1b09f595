#!/usr/bin/env bash
# cmake --install into a fresh prefix: the programs, the General MIDI set, the shipped song's
# sources and the manual page land where they belong, and the installed songtool runs,
# tells its version and finds the General MIDI set beside itself.
# Usage: install.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
src=$1
bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
p=$work/prefix
cmake --install "$bin" --prefix "$p" > "$work/install.log" || fail "install: $(cat "$work/install.log")"
tool=$p/bin/songtool
for f in bin/songtool share/brackwater/general/patches.txt share/man/man1/songtool.1 \
    share/man/man1/brackwater.1 share/doc/brackwater/README.md \
    share/brackwater/brackwater/brackwater.mid share/brackwater/brackwater/patches.txt \
    share/brackwater/brackwater/settings.txt share/brackwater/brackwater/lyrics.txt; do
  [ -e "$p/$f" ] || fail "$f was not installed"
done
if [ -x "$bin/shell/brackwater" ]; then
  [ -x "$p/bin/brackwater" ] || fail "bin/brackwater was not installed"
  "$p/bin/brackwater" --version | grep -q '^brackwater [0-9]*\.[0-9]*\.[0-9]* (revision ' || fail "brackwater --version"
fi

# The version: the project's, and a revision of this repository (the one last built from;
# "-dirty" when the checkout had changes then), or "unknown" outside a git checkout.
version=$(sed -n 's/^project(brackwater VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
line=$("$tool" --version)
rev=$(sed -n "s/^songtool $version (revision \([0-9a-f]\{12\}\)\(-dirty\)\?)$/\1/p" <<<"$line")
if git -C "$src" rev-parse HEAD > /dev/null 2>&1; then
  [ -n "$rev" ] && git -C "$src" cat-file -e "$rev^{commit}" 2>/dev/null ||
    fail "--version says '$line', not version $version and a revision of this repository"
else
  [ "$line" = "songtool $version (revision unknown)" ] || fail "--version says '$line'"
fi

# The manual page names every command songtool lists, and the installed files where they are.
for cmd in $("$tool" --help | sed -n 's/^  songtool \([a-z]*\).*/\1/p'); do
  grep -q "^\.B $cmd " "$p/share/man/man1/songtool.1" || fail "the manual page lacks $cmd"
done
for page in songtool brackwater; do
  grep -q "brackwater $version" "$p/share/man/man1/$page.1" || fail "the $page manual page's version"
  grep -qF "$p/share/doc/brackwater/README.md" "$p/share/man/man1/$page.1" || fail "$page.1 does not name the installed README"
  ! grep -q "@[A-Z_]*@" "$p/share/man/man1/$page.1" || fail "$page.1 keeps a placeholder"
done
grep -qF "$p/share/brackwater/general/patches.txt" "$p/share/man/man1/songtool.1" || fail "songtool.1 does not name the installed set"

# The installed song builds to the shipped image with the installed tool.
s=$p/share/brackwater/brackwater
"$tool" build "$s/brackwater.mid" --patches "$s/patches.txt" --settings "$s/settings.txt" \
  --lyrics "$s/lyrics.txt" -o "$work/b.img" 2> /dev/null
cmp -s "$work/b.img" "$src/songs/brackwater/brackwater.img" || fail "the installed sources build another image"

# --patches general is the installed set: spoil it and the installed songtool names it.
printf 'patch 0 A\n  bogus 1\n' > "$p/share/brackwater/general/patches.txt"
if "$tool" build "$s/brackwater.mid" --patches general -o "$work/g.img" 2> "$work/err"; then
  fail "the spoilt general set was accepted"
fi
grep -qF "$p/share/brackwater/general/patches.txt:2: " "$work/err" || fail "general was not found beside songtool: $(cat "$work/err")"
echo "install: ok"
