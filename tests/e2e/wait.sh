# Sourced by the end-to-end scripts: they wait for a thing (a display, a sound server, a window,
# a line of output) rather than for a time, so that a busy machine makes them slower, not red.
# BW_WAIT_SCALE multiplies every limit (default 1).

# wait_for LIMIT WHAT COMMAND [ARG...]: runs COMMAND every 0.1 s until it succeeds; after LIMIT
# seconds says on stderr what never came and returns 1.
wait_for() {
  local limit=$(($1 * ${BW_WAIT_SCALE:-1})) what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS >= end)); then
      echo "gave up after waiting $limit s for $what" >&2
      return 1
    fi
    sleep 0.1
  done
}

# The limit for a process to end after it was asked to, in milliseconds: long enough for a
# machine with every core busy, short enough to catch one that hangs.
wait_exit_ms=$((20000 * ${BW_WAIT_SCALE:-1}))

# takes N WHAT COMMAND [ARG...]: runs COMMAND up to N times until it succeeds, for checks of
# live audio that a machine with every core busy can starve into a gap; before each further
# take it says that WHAT did not pass, and each failed take's output stays in the log. Returns
# 1 when no take passed.
takes() {
  # (names of its own: a command that is a function sees them)
  local takes_count=$1 takes_what=$2 takes_at
  shift 2
  for ((takes_at = 1; takes_at <= takes_count; takes_at++)); do
    "$@" && return 0
    ((takes_at < takes_count)) && echo "-- $takes_what did not pass; one more take"
  done
  return 1
}

# start_display WORKDIR SCREEN [PIDS]: a virtual display of its own (Xvfb picks a free number)
# at SCREEN (WxHxDEPTH), exported as DISPLAY once it is up; its process id is added to the
# array named PIDS (default pids), which the caller ends, and its log is $xvfb_log. Returns 1,
# with the log, when no display came. Each call has files of its own: a second display must
# not be read from the first one's number.
start_display() {
  local work=$1 screen=$2 number
  local -n display_pids=${3:-pids}
  number=$(mktemp "$work/display.XXXXXX")
  xvfb_log=$number.log
  Xvfb -displayfd 9 -screen 0 "$screen" -nolisten tcp 9>"$number" >"$xvfb_log" 2>&1 &
  display_pids+=($!)
  wait_for 60 "the virtual display (Xvfb)" grep -q '^[0-9]' "$number" || { cat "$xvfb_log"; return 1; }
  export DISPLAY=:$(head -1 "$number")
}

# start_jack WORKDIR NAME [PIDS]: a JACK server of its own named NAME on the dummy driver (48 kHz,
# 128 frames), so that other tests' servers are never touched, exported as the clients' server
# once it answers; its process id is added to the array PIDS (default pids), its log is
# WORKDIR/jackd.log. Returns 1, with the log, when the server did not answer.
start_jack() {
  local work=$1
  local -n jack_pids=${3:-pids}
  export JACK_DEFAULT_SERVER=$2 JACK_NO_START_SERVER=1
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
  jack_pids+=($!)
  wait_for 60 "the JACK server" jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log"; return 1; }
}

# needs TOOL...: ends the script as skipped (status 0), naming the first TOOL not installed.
needs() {
  local t
  for t; do command -v "$t" >/dev/null || { echo "SKIP: $t is not installed"; exit 0; }; done
}

# work_start: a work directory, $work, and the list $pids of processes the script starts; at its
# exit work_end ends them and removes the directory (a script with more to end traps EXIT with
# its own function, which calls work_end).
work_start() {
  work=$(mktemp -d)
  pids=()
  trap work_end EXIT
}
work_end() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
