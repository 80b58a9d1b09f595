# Sourced by the Windows checks: a private sound server with a null sink, a virtual display
# and a Wine prefix, all under one work directory; wine_env_stop ends what it started.
# usage: wine_env_start WORKDIR
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
wine_env_pids=()

wine_env_start() {
  local work=$1
  mkdir -p "$work/home" "$work/xdg" "$work/pulse"
  chmod 700 "$work/xdg" "$work/pulse"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/xdg PULSE_RUNTIME_PATH=$work/pulse
  export PULSE_SERVER=unix:$work/pulse/native PULSE_CLIENTCONFIG=$work/client.conf
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  echo "autospawn = no" > "$work/client.conf"
  cat > "$work/server.pa" <<PA
load-module module-null-sink sink_name=nul rate=44100 channels=2
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
set-default-sink nul
PA
  pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$work/server.pa" \
    >"$work/pulse.log" 2>&1 &
  wine_env_pids+=($!)
  wait_for 60 "the sound server's socket" test -S "$work/pulse/native" || { cat "$work/pulse.log"; return 1; }

  start_display "$work" "${WINE_ENV_SCREEN:-1024x768x24}" wine_env_pids || return 1

  if [ ! -d "$WINEPREFIX" ]; then
    timeout 600 wineboot -i >"$work/wineboot.log" 2>&1 || { echo "wineboot failed"; tail "$work/wineboot.log"; return 1; }
    # Without a window manager every window close waits for one; unmanaged windows do not.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    timeout 60 wineserver -w || true
  fi
}

wine_env_stop() {
  local p
  wineserver -k >/dev/null 2>&1 || true
  for p in "${wine_env_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${wine_env_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  wine_env_pids=()
}

# Waits up to $2 seconds for a top-level window whose name is $1; prints its id.
wine_env_find_window() {
  local name=$1 limit=$2
  window_named() { xdotool search --name "$name" 2>/dev/null | head -1 | grep .; }
  wait_for "$limit" "a window named '$name'" window_named
}
