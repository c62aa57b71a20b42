#!/usr/bin/env bash
# The standalone program metering a JACK input (dummy driver) on a virtual
# display, set up as a user leaves it: JACK chosen, input not muted. A
# generated signal played into its inputs comes out of its outputs
# bit-exact, the meter measures it, and its remote server answers /data.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

program="${VARNOLT_STANDALONE:-$VARNOLT_BIN/varnolt-standalone}"
start_display
start_jack

# The framework's standalone wrapper keeps its audio set-up here. Out of the
# box it mutes the input against feedback; a user metering an input turns
# that off once, as this file does.
mkdir -p "$HOME/.config"
cat >"$HOME/.config/Varnolt.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

"$program" >"$work/standalone.out" 2>&1 &
app=$!
jack_client "$app"
wait_for 20 jack_has_port Varnolt:out_2 || fail "the standalone program has no JACK ports: $(tail -5 "$work/standalone.out"; jack_lsp)"
port="$(server_port "$app")"

note "the remote server answers (port $port)"
expect_data "$port" pdm '"OFF"'
expect_data "$port" dcOn false

note "a generated signal passes bit-exact"
"$VARNOLT_TEST_TOOLS/varnolt_jack_pass" --seconds 2 --write "$work" \
  --send Varnolt:in_1,Varnolt:in_2 --receive Varnolt:out_1,Varnolt:out_2 | tee "$work/pass.json"
grep -q '"bitExact":true' "$work/pass.json" || fail "the signal did not come back unchanged"
tp="$(json_value "$(data "$port")" tpMax)"
[ "${tp%%.*}" -ge -1 ] 2>/dev/null || fail "true-peak maximum after full-scale noise is $tp"

note "a change from the remote page reaches the program"
curl -s --max-time 3 "http://127.0.0.1:$port/set?p=ditherMode&v=1" >/dev/null
expect_data "$port" pdm '"Auto Black"'
echo "ok"
