#!/usr/bin/env bash
# The LV2 plug-in's editor in jalv.gtk3 on a virtual display: jalv loads the
# plug-in's X11 UI and sizes its window to the editor (1436 x 700), the
# remote server answers meanwhile, and after jalv is told to quit nothing
# listens any more.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

lv2_path_with "${VARNOLT_LV2_BUNDLE:-$VARNOLT_BIN/Varnolt.lv2}"
start_display
start_jack

jalv.gtk3 -x -n varnolt_ui "$VARNOLT_LV2_URI" >"$work/jalv.out" 2>&1 &
jalv_pid=$!
jack_client "$jalv_pid"

editor_window() { xwininfo -root -tree | grep -E '"Varnolt": .* 1436x700\+'; }
wait_for 20 editor_window || fail "no editor window: $(cat "$work/jalv.out"; xwininfo -root -tree | grep -v 'has no name')"
grep -q "UI: *$VARNOLT_LV2_URI:UI" "$work/jalv.out" || fail "jalv did not load the plug-in's UI: $(cat "$work/jalv.out")"
port="$(server_port "$jalv_pid")"
expect_data "$port" pdm '"OFF"'

note "jalv quits; nothing is left listening on port $port"
kill -INT "$jalv_pid"
wait_for 10 bash -c "! kill -0 $jalv_pid" || fail "jalv did not quit"
for pid in "${started[@]}"; do
  ! grep -qx "$port" <<<"$(listening_ports "$pid")" || fail "process $pid still listens on $port"
done
echo "ok"
