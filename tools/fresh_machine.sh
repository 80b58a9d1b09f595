#!/usr/bin/env bash
# The fresh-machine check: a Debian 12 root holding only a new build machine's packages, a clean
# clone of this checkout inside it, and the README's two commands run there.
# Usage: tools/fresh_machine.sh [--root DIR] [--packages FILE] [--reuse-root] [--keep]
#   --root DIR       where the root is built (default build/fresh-machine/root); needs ~15 GB
#   --packages FILE  the new machine's package names (default tools/new_machine_packages.txt)
#   --reuse-root     keep a root built before (its packages as they were) and only copy a new clone
#   --keep           leave the root in place afterwards (default: the root is removed on success)
# Needs root (debootstrap, chroot, mounts) and the network to Debian's archive. The mirror is the
# one this machine's apt uses. The test command runs first, then the play command on SDL's
# driver without a device; the exit status is 1 when either fails.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
root=$src/build/fresh-machine/root
packages=$src/tools/new_machine_packages.txt
reuse=0 keep=0
while (($#)); do
  case "$1" in
    --root) root=$(realpath -m "$2"); shift 2 ;;
    --packages) packages=$(realpath "$2"); shift 2 ;;
    --reuse-root) reuse=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$0"; exit 0 ;;
    *) echo "fresh_machine.sh: unknown option '$1' (see --help)" >&2; exit 1 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh_machine.sh: needs root (debootstrap, chroot and mounts)" >&2; exit 1; }
[ -f "$packages" ] || { echo "fresh_machine.sh: $packages: no such package list" >&2; exit 1; }
tools/deps.sh debootstrap

# The mirror this machine's apt uses for the main archive.
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list)
fi
mirror=${mirror:-http://deb.debian.org/debian}

started=$SECONDS
mounted=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -R "$m" 2>/dev/null || umount -lR "$m" 2>/dev/null || true
  done
}
trap cleanup EXIT
mount_in() {  # mount_in SOURCE TARGET [options...]
  local target=$root$2
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounted+=("$target")
  if [[ " ${*:3} " == *" --rbind "* ]]; then mount --make-rslave "$target"; fi
}
in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

if ((reuse)) && [ -x "$root/usr/bin/apt-get" ]; then
  echo "== reusing the root in $root"
else
  echo "== building a Debian 12 root in $root from $mirror"
  rm -rf "$root"
  mkdir -p "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; echo "fresh_machine.sh: debootstrap failed (log: $root.debootstrap.log)" >&2; exit 1; }
  # The same archive sections the machine uses (updates and security included).
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
  fi
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --rbind
mount_in tmpfs /tmp -t tmpfs
mount_in tmpfs /run -t tmpfs

if ! ((reuse)) || [ ! -f "$root/.bw-packages-done" ]; then
  echo "== installing a new machine's packages (no recommendations)"
  in_root apt-get update -qq
  # Only the names the archive has (a few on a real machine come from elsewhere).
  in_root apt-cache --generate pkgnames | sort -u >"$root/tmp/available"
  grep -v '^#' "$packages" | sed 's/:.*//' | sort -u >"$root/tmp/wanted"
  comm -12 "$root/tmp/available" "$root/tmp/wanted" >"$root/tmp/install"
  echo "$(wc -l <"$root/tmp/install") of $(wc -l <"$root/tmp/wanted") packages are in the archive;" \
    "skipped: $(comm -13 "$root/tmp/available" "$root/tmp/wanted" | tr '\n' ' ')"
  in_root env DEBIAN_FRONTEND=noninteractive xargs -a /tmp/install \
    apt-get install -y -qq --no-install-recommends >"$root.packages.log" 2>&1 ||
    { tail -n 20 "$root.packages.log"; echo "fresh_machine.sh: installing the packages failed (log: $root.packages.log)" >&2; exit 1; }
  touch "$root/.bw-packages-done"
fi
echo "   root ready after $((SECONDS - started)) s"

echo "== a clean clone of $(git rev-parse --short=12 HEAD) into the root"
rm -rf "$root/root/brackwater"
git clone -q --no-hardlinks "$src" "$root/root/brackwater"

status=0
t0=$SECONDS
echo "== the test command (tools/test.sh) in the root"
if in_root bash -c 'cd /root/brackwater && tools/test.sh'; then
  echo "   test command passed in $((SECONDS - t0)) s"
else
  echo "   test command FAILED after $((SECONDS - t0)) s"
  status=1
fi
t0=$SECONDS
echo "== the play command (tools/play.sh) in the root, on SDL's driver without a device"
# The program waits for Enter or the end of its input: closed input ends it at once.
if in_root bash -c 'cd /root/brackwater && SDL_AUDIODRIVER=dummy tools/play.sh </dev/null'; then
  echo "   play command passed in $((SECONDS - t0)) s"
else
  echo "   play command FAILED after $((SECONDS - t0)) s"
  status=1
fi
echo "== fresh-machine check done in $((SECONDS - started)) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
cleanup
mounted=()
if ((status == 0 && !keep)); then rm -rf "$root"; fi
exit $status
