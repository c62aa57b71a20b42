#!/usr/bin/env bash
# The Debian package, built with CPack and unpacked into a temporary root
# (dpkg -x), used from there: its layout, `varnolt` from its bin folder
# checking the VST3 it installed through varnolt-host, and the LV2 bundle
# and the standalone program from it in the same real hosts as the build's.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib.sh"

note "cpack builds the package"
cpack -G DEB --config "$VARNOLT_BUILD/CPackConfig.cmake" -D CPACK_OUTPUT_FILE_PREFIX="$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$(ls "$work"/package/varnolt_*_*.deb)"
dpkg-deb -f "$deb" Package Version Section | tee "$work/control"
grep -qx "Package: varnolt" "$work/control" && grep -qx "Section: sound" "$work/control" || fail "unexpected control fields"
grep -q "libc6" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the package declares no library dependencies"

note "unpacked into a temporary root"
root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/varnolt usr/bin/varnolt-standalone usr/lib/varnolt/varnolt-host \
         usr/lib/vst3/Varnolt.vst3/Contents/x86_64-linux/Varnolt.so \
         usr/lib/lv2/Varnolt.lv2/manifest.ttl usr/lib/lv2/Varnolt.lv2/dsp.ttl usr/lib/lv2/Varnolt.lv2/libVarnolt.so \
         usr/share/applications/varnolt.desktop; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
[ "$("$root/usr/bin/varnolt" --version)" = "varnolt 1.4.1" ] || fail "varnolt --version: $("$root/usr/bin/varnolt" --version)"

note "varnolt check from the package finds its host and the VST3 it installed"
"$root/usr/bin/varnolt" check >"$work/check.json" || fail "varnolt check failed: $(cat "$work/check.json")"
grep -q "\"bundle\": *\"$root/usr/lib/vst3/Varnolt.vst3\"" "$work/check.json" \
  || fail "varnolt check used another bundle: $(head -c 300 "$work/check.json")"

note "the LV2 bundle from the package in lv2ls, lilv and jalv"
VARNOLT_LV2_BUNDLE="$root/usr/lib/lv2/Varnolt.lv2" bash "$here/lv2-jalv.sh"

note "the standalone program from the package under JACK"
VARNOLT_STANDALONE="$root/usr/bin/varnolt-standalone" bash "$here/standalone-jack.sh"
echo "ok"
