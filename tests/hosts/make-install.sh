#!/usr/bin/env bash
# `make install` into a home of its own: the VST3 bundle lands in ~/.vst3 and
# the LV2 bundle in ~/.lv2, where hosts look without being told. lilv finds
# the LV2 plug-in there on its default path; JUCE's VST3 hosting loads the
# VST3 from there and passes every check.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

# The tree is built already; -o build keeps make from building it again.
make -s -C "$VARNOLT_SOURCE" -o build install BUILD="$VARNOLT_BUILD" HOME="$HOME"
[ -f "$HOME/.vst3/Varnolt.vst3/Contents/x86_64-linux/Varnolt.so" ] || fail "no VST3 bundle in ~/.vst3"
[ -f "$HOME/.lv2/Varnolt.lv2/manifest.ttl" ] || fail "no LV2 bundle in ~/.lv2"

note "lilv finds the LV2 plug-in in ~/.lv2 on its default path"
unset LV2_PATH
grep -q "Bundle: *file://$HOME/.lv2/Varnolt.lv2/" <<<"$(lv2info "$VARNOLT_LV2_URI" 2>/dev/null)" \
  || fail "lv2info does not find the plug-in in ~/.lv2: $(lv2info "$VARNOLT_LV2_URI" 2>&1 | grep -i bundle)"

note "the VST3 in ~/.vst3 passes varnolt check"
"$VARNOLT_BIN/varnolt" check "$HOME/.vst3/Varnolt.vst3" >"$work/check.json" || fail "varnolt check failed: $(cat "$work/check.json")"
grep -q "\"bundle\": *\"$HOME/.vst3/Varnolt.vst3\"" "$work/check.json" || fail "checked another bundle: $(head -c 300 "$work/check.json")"
echo "ok"
