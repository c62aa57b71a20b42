# Shared by the host tests: a private home and work folder, a JACK server
# with the dummy driver, the processes a test starts (ended by their ids on
# exit), and questions to a running plug-in's remote server.
#
# Every test runs with `set -euo pipefail`; `fail` ends it with a reason.
# Output is searched from a here-string, never through `cmd | grep -q`:
# grep quits at the first match, cmd dies of SIGPIPE and pipefail fails it.
set -euo pipefail

VARNOLT_LV2_URI="https://qvr.audio/plugins/varnolt"

work="$(mktemp -d /tmp/varnolt-host-test-XXXXXX)"
started=()

# Ends what the test started, newest first, each by its id. JACK clients
# (jalv, the standalone program) get SIGINT, on which they quit in order and
# leave the server: a client killed in the middle of a cycle leaves the
# synchronous server waiting for minutes. The rest get SIGTERM (a script's
# background jobs ignore SIGINT). Whatever still runs 10 s later gets SIGKILL.
declare -A jack_clients=()
cleanup() {
  local i pid watchdog
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid="${started[i]}"
    kill "-${jack_clients[$pid]:-TERM}" "$pid" 2>/dev/null || continue
    # The watchdog's own sleep goes with it, and holds none of our output.
    (trap 'kill $nap 2>/dev/null; exit 0' TERM; sleep 10 & nap=$!; wait $nap; kill -KILL "$pid") >/dev/null 2>&1 &
    watchdog=$!
    wait "$pid" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
  done
  rm -rf "$work"
}

# jack_client PID: a process of ours that is a JACK client (see cleanup).
jack_client() { started+=("$1"); jack_clients[$1]=INT; }
trap cleanup EXIT

# The plug-in's port registry and every host's settings stay in here.
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME

fail() {
  echo "FAIL: $*" >&2
  [ ! -s "$work/jackd.log" ] || { echo "-- JACK server's log:" >&2; tail -15 "$work/jackd.log" >&2; }
  exit 1
}
note() { echo "-- $*"; }

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A virtual display of this test's own; sets DISPLAY.
start_display() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
}

# jack_has_port NAME: the JACK server has a port of that full name.
jack_has_port() { grep -qxF "$1" <<<"$(jack_lsp 2>/dev/null)"; }

# A JACK server of this test's own, dummy driver, 48 kHz, 512 frames. It runs
# synchronously (-S): each cycle waits for every client, so a machine busy
# with other work slows the test down instead of dropping a client's cycle
# and tearing a hole in the audio; -t gives a slow client 10 s.
start_jack() {
  export JACK_DEFAULT_SERVER="varnolt-test-$$" JACK_NO_AUDIO_RESERVATION=1
  jackd -S -t 10000 --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  started+=($!)
  wait_for 10 jack_has_port system:playback_1 || fail "the JACK server did not start: $(tail -3 "$work/jackd.log")"
}

# The TCP ports process PID listens on, one a line, from /proc: the socket
# inodes among its open files matched against the listening sockets.
listening_ports() {
  local pid="$1" inodes
  inodes="$(for fd in /proc/"$pid"/fd/*; do readlink "$fd" 2>/dev/null; done \
            | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')"
  [ -n "$inodes" ] || return 0
  awk -v inodes=" $inodes" 'FNR > 1 && $4 == "0A" && index(inodes, " " $10 " ") {
      split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 \
    | while read -r hex; do echo $((16#$hex)); done | sort -u
}

# The one port process PID serves the remote meter on, once it listens.
server_port() {
  local pid="$1" ports
  wait_for 10 test -n "$(listening_ports "$pid")" || fail "process $pid never listened"
  ports="$(listening_ports "$pid")"
  [ "$(echo "$ports" | wc -l)" -eq 1 ] || fail "process $pid listens on several ports: $ports"
  echo "$ports"
}

# GET /data from the plug-in on PORT.
data() { curl -s --max-time 3 "http://127.0.0.1:$1/data"; }

# json_value JSON KEY: the raw value of KEY ("Auto Black" with its quotes).
json_value() { grep -o "\"$2\":[^,}]*" <<<"$1" | head -1 | cut -d: -f2-; }

# expect_data PORT KEY VALUE: waits up to 5 s for /data to report it.
expect_data() {
  local port="$1" key="$2" want="$3" got=""
  local deadline=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$deadline" ]; do
    got="$(json_value "$(data "$port")" "$key")"
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "/data on port $port: $key is ${got:-missing}, expected $want"
}

# start_jack_client JACK_PORT INPUT LOG COMMAND...: runs COMMAND as a JACK
# client in the background (input from INPUT, output to LOG) and waits for
# its JACK port JACK_PORT and its remote server. Sets client_pid and port.
start_jack_client() {
  local jack_port="$1" input="$2" log="$3"; shift 3
  "$@" <"$input" >"$log" 2>&1 3>&- &
  client_pid=$!
  jack_client "$client_pid"
  wait_for 20 jack_has_port "$jack_port" || fail "$1 has no JACK port $jack_port: $(tail -5 "$log"; jack_lsp)"
  port="$(server_port "$client_pid")"
}

# expect_bit_exact_through IN_1,IN_2 OUT_1,OUT_2 PORT: two seconds of a
# generated full-scale signal (kept as played.wav and recorded.wav) played
# into the first two JACK ports come back bit-exact from the other two, and
# the plug-in serving /data on PORT measured it (true peak near 0 dBTP).
expect_bit_exact_through() {
  "$VARNOLT_TEST_TOOLS/varnolt_jack_pass" --seconds 2 --write "$work" --send "$1" --receive "$2" | tee "$work/pass.json"
  grep -q '"bitExact":true' "$work/pass.json" || fail "the signal did not come back unchanged"
  local tp
  tp="$(json_value "$(data "$3")" tpMax)"
  [ "${tp%%.*}" -ge -1 ] 2>/dev/null || fail "true-peak maximum after full-scale noise is $tp"
}

# An LV2 path holding only the given bundle, so no other plug-in and no
# stray folder is read.
lv2_path_with() {
  mkdir -p "$work/lv2"
  cp -r "$1" "$work/lv2/"
  export LV2_PATH="$work/lv2"
}
