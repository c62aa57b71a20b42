#!/usr/bin/env bash
# The LV2 bundle in Ardour 7 without its window (ardour7-lua, dummy audio
# backend): loaded by URI from the LV2 path, a preset chosen by its name,
# two settings changed from the plug-in's remote page, the session saved,
# closed and reopened: the reopened plug-in holds all of them.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (scripts/install-deps)"
lv2_path_with "${VARNOLT_LV2_BUNDLE:-$VARNOLT_BIN/Varnolt.lv2}"

export SESSION_DIR="$work/session" VARNOLT_URI="$VARNOLT_LV2_URI"
timeout 120 ardour7-lua "$here/ardour-session.lua" >"$work/ardour.out" 2>&1 || {
  cat "$work/ardour.out"; fail "ardour7-lua failed"; }
grep -E '^(loaded|before|changed|reopened) ' "$work/ardour.out"

grep -qx 'loaded Varnolt' "$work/ardour.out" || fail "Ardour did not load the plug-in"
reopened="$(sed -n 's/^reopened //p' "$work/ardour.out")"
for expected in '"pdm":"Auto Black"' '"pdb":"20-bit"' '"pph":"1s"' '"prw":"300ms"' '"dcOn":true'; do
  grep -qF "$expected" <<<"$reopened" || fail "after reopening, /data lacks $expected: $reopened"
done
grep -q 'Varnolt' "$SESSION_DIR/varnolt.ardour" || fail "the session file does not mention the plug-in"
echo "ok"
