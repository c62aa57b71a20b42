#!/usr/bin/env bash
# The VST3 and the LV2 bundle side by side in Ardour 7 without its window
# (ardour7-lua, dummy audio backend), each on a track of its own; the tracks
# are renamed. The VST3 instance takes its track's name ("Master Bus") as its
# label, in /data and in every instance's /instances list. Ardour tells only
# VST3 plug-ins the track's name: the LV2 instance keeps the host program's
# name with its port.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

command -v ardour7-lua >/dev/null || fail "ardour7-lua is not installed (scripts/install-deps)"
lv2_path_with "${VARNOLT_LV2_BUNDLE:-$VARNOLT_BIN/Varnolt.lv2}"

# Ardour reads VST3 plug-ins only from its scan cache, and trusts a cache
# entry only when it is newer than the bundle.
mkdir -p "$HOME/.vst3"
cp -r "$VARNOLT_BIN/Varnolt.vst3" "$HOME/.vst3/"
sleep 1.2
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner "$HOME/.vst3/Varnolt.vst3" >"$work/scan.out" 2>&1 \
  || { cat "$work/scan.out"; fail "Ardour's VST3 scanner failed"; }

export SESSION_DIR="$work/session" VARNOLT_URI="$VARNOLT_LV2_URI"
timeout 120 ardour7-lua "$here/ardour-labels.lua" >"$work/ardour.out" 2>&1 || {
  cat "$work/ardour.out"; fail "ardour7-lua failed"; }
grep -E '^(loaded|registry|data|instances) ' "$work/ardour.out"
grep -qx 'loaded' "$work/ardour.out" || fail "Ardour did not load both plug-ins"

out="$(cat "$work/ardour.out")"
# The VST3 instance: its port from its registry entry's place in /instances.
vst3_port="$(grep -o '"port":[0-9]*,"label":"Master Bus","format":"VST3"' <<<"$out" | head -1 | grep -o '[0-9]*' | head -1)"
[ -n "$vst3_port" ] || fail "no /instances list names the VST3 instance \"Master Bus\""
lv2_entry="$(grep -o '"port":[0-9]*,"label":"[^"]*","format":"LV2"' <<<"$out" | head -1)"
[ -n "$lv2_entry" ] || fail "no /instances list names the LV2 instance"
lv2_port="$(grep -o '^"port":[0-9]*' <<<"$lv2_entry" | cut -d: -f2)"

grep -qE '"label":"Master Bus"[,}]' <<<"$(grep "^data $vst3_port " <<<"$out")" \
  || fail "/data of the VST3 instance does not carry the label \"Master Bus\""
# Each instance lists both, itself marked, and gives no keys to a request without one.
for port in "$vst3_port" "$lv2_port"; do
  list="$(grep "^instances $port " <<<"$out")"
  grep -qF "{\"port\":$vst3_port,\"label\":\"Master Bus\",\"format\":\"VST3\",\"self\":$([ "$port" = "$vst3_port" ] && echo true || echo false)}" <<<"$list" \
    || fail "/instances on $port: $list"
  grep -qF "{\"port\":$lv2_port," <<<"$list" || fail "/instances on $port lacks the LV2 instance: $list"
  ! grep -qF '"key"' <<<"$list" || fail "/instances on $port gave out keys: $list"
done
lv2_label="$(sed 's/.*"label":"\([^"]*\)".*/\1/' <<<"$lv2_entry")"
note "the LV2 instance on track \"Stems\" is labelled \"$lv2_label\""
[[ "$lv2_label" == *" · $lv2_port" ]] || fail "the LV2 label is not the host's name with its port: $lv2_label"
echo "ok"
