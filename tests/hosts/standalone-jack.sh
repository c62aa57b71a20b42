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

start_jack_client Varnolt:out_2 /dev/null "$work/standalone.out" "$program"

note "the remote server answers (port $port)"
expect_data "$port" pdm '"OFF"'
expect_data "$port" dcOn false
# The standalone program is the meter itself: its label is ours and the port.
expect_data "$port" label "\"Varnolt · $port\""

note "a generated signal passes bit-exact, and is measured"
expect_bit_exact_through Varnolt:in_1,Varnolt:in_2 Varnolt:out_1,Varnolt:out_2 "$port"

note "a change from the remote page reaches the program"
curl -s --max-time 3 "http://127.0.0.1:$port/set?p=ditherMode&v=1" >/dev/null
expect_data "$port" pdm '"Auto Black"'
echo "ok"
