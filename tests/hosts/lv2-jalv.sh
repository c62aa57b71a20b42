#!/usr/bin/env bash
# The LV2 bundle in independent hosts: listed by lv2ls with its absolute URI,
# its parameters and choice labels as lilv reads them, then run in jalv under
# JACK's dummy driver: a generated signal passes bit-exact at the defaults,
# a preset sets the choices it names, the remote server answers while it
# runs, and nothing listens once jalv has quit.
#
# Environment: VARNOLT_BIN (build/bin), VARNOLT_TEST_TOOLS (the test tools),
# VARNOLT_LV2_BUNDLE (optional: another Varnolt.lv2, e.g. an installed one).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

bundle="${VARNOLT_LV2_BUNDLE:-$VARNOLT_BIN/Varnolt.lv2}"
tools="$VARNOLT_TEST_TOOLS"
lv2_path_with "$bundle"

note "lv2ls lists the plug-in by its absolute URI"
grep -qx "$VARNOLT_LV2_URI" <<<"$(lv2ls)" || fail "lv2ls does not list $VARNOLT_LV2_URI: $(lv2ls)"

note "lv2info names the maker, and no file as the maker's address"
lv2info "$VARNOLT_LV2_URI" >"$work/info"
grep -q 'Author: *QVR$' "$work/info" || fail "lv2info: $(grep Author "$work/info")"
! grep -Eq 'Author (Email|Homepage): *file:' "$work/info" || fail "lv2info: $(grep Author "$work/info")"

note "lilv reads the five parameters with their choice labels, and the 36 presets"
"$tools/varnolt_lv2_describe" "$VARNOLT_LV2_URI" >"$work/described"
grep -v '^preset ' "$work/described" | sort >"$work/parameters"
diff -u "$here/lv2-parameters.expected" "$work/parameters" || fail "the parameters differ from what hosts should read"
[ "$(grep -c '^preset ' "$work/described")" -eq 36 ] || fail "expected 36 presets: $(grep '^preset ' "$work/described")"
grep -qx 'preset "BLACKOUT"' "$work/described" || fail "no preset BLACKOUT"

note "jalv under JACK's dummy driver"
start_jack
mkfifo "$work/jalv.in"
exec 3<>"$work/jalv.in"
start_jack_client varnolt_jalv:audio_out_2 "$work/jalv.in" "$work/jalv.out" jalv -x -n varnolt_jalv "$VARNOLT_LV2_URI"
jalv_pid="$client_pid"

note "the remote server answers /data at the defaults (port $port)"
expect_data "$port" pdm '"OFF"'
expect_data "$port" pph '"1s"'
expect_data "$port" prw '"300ms"'
expect_data "$port" dcOn false
# jalv names no track: the label is the host program's name and the port.
expect_data "$port" label "\"jalv · $port\""

note "a generated signal passes bit-exact at the defaults, and is measured"
expect_bit_exact_through varnolt_jalv:audio_in_1,varnolt_jalv:audio_in_2 \
  varnolt_jalv:audio_out_1,varnolt_jalv:audio_out_2 "$port"

note "a preset chosen in jalv sets the choices it names"
echo "preset $VARNOLT_LV2_URI:preset19" >&3     # BLACKOUT
expect_data "$port" pdm '"Auto Black"'
expect_data "$port" pdb '"16-bit"'
echo "preset $VARNOLT_LV2_URI:preset2" >&3      # BOUNCE CHECK
expect_data "$port" pdm '"OFF"'
expect_data "$port" pph '"INF"'
expect_data "$port" prw '"1s"'
expect_data "$port" dcOn true

note "jalv quits; nothing is left listening on port $port"
exec 3>&-
wait_for 10 bash -c "! kill -0 $jalv_pid" || fail "jalv did not quit"
for pid in "${started[@]}"; do
  ! grep -qx "$port" <<<"$(listening_ports "$pid")" || fail "process $pid still listens on $port"
done
echo "ok"
