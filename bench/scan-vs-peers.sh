#!/usr/bin/env bash
# Wall time of `varnolt scan` against two peer loudness meters on the same
# 10-minute stereo 48 kHz file: ffmpeg's ebur128 filter with true peak, and a
# small libebur128 program (momentary, short-term, integrated, range, true
# peak). Then the catalogue case: four files of a quarter of that length each,
# scanned with --jobs 1 and --jobs 2, and the ratio of the two wall times
# (the goal on two cores is at most 0.6). Then the same programme as MP3 and
# as AAC in M4A, against ffmpeg's filter on the same file (the goal: at most
# 0.5 of its wall time; on WAV at most a third). Each run is repeated RUNS
# times after one warm-up; the best time counts.
#
#   bench/scan-vs-peers.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build="${1:-build}"
seconds="${2:-600}"
runs="${RUNS:-3}"
bin="$build/bin"

for tool in "$bin/varnolt" "$bin/varnolt_bench_peer"; do
  [ -x "$tool" ] || { echo "scan-vs-peers: $tool is not built (cmake --build $build)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "scan-vs-peers: ffmpeg is not installed (scripts/install-deps)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
file="$work/program.wav"
"$bin/varnolt_bench_peer" write "$file" "$seconds"

calc() { awk "BEGIN { print $1 }"; }

# Best wall time in seconds of RUNS runs of the command; its output of the
# last run goes to $work/out.
best_time() {
  "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  local best=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1
    end=$(date +%s.%N)
    t=$(calc "$end - $start")
    if [ -z "$best" ] || [ "$(calc "($t < $best) ? 1 : 0")" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

t_varnolt=$(best_time "$bin/varnolt" scan --json "$file")
out_varnolt=$(tr -d '\n' <"$work/out")
t_ebur128=$(best_time "$bin/varnolt_bench_peer" measure "$file")
out_ebur128=$(cat "$work/out")
t_ffmpeg=$(best_time ffmpeg -nostdin -hide_banner -nostats -i "$file" -af ebur128=peak=true -f null -)
out_ffmpeg=$(grep -E '^\s+(I|LRA|Peak):' "$work/out" | tr -s ' ' | tr '\n' ' ')

echo "scan of ${seconds} s stereo 48 kHz float WAV, best of $runs runs ($(nproc) cores)"
printf '  %-28s %8.3f s  (%6.1fx real time)\n' "varnolt scan" "$t_varnolt" "$(calc "$seconds / $t_varnolt")"
printf '  %-28s %8.3f s  (%6.1fx real time)\n' "libebur128 (M,S,I,LRA,TP)" "$t_ebur128" "$(calc "$seconds / $t_ebur128")"
printf '  %-28s %8.3f s  (%6.1fx real time)\n' "ffmpeg ebur128=peak=true" "$t_ffmpeg" "$(calc "$seconds / $t_ffmpeg")"
printf '  varnolt / libebur128 wall time: %.2f\n' "$(calc "$t_varnolt / $t_ebur128")"
printf '  varnolt / ffmpeg wall time:     %.2f\n' "$(calc "$t_varnolt / $t_ffmpeg")"
# Four files, each a quarter of the single one, so both runs measure as much
# audio as the comparison above.
quarter=$(calc "$seconds / 4")
four=()
for i in 1 2 3 4; do
  "$bin/varnolt_bench_peer" write "$work/part$i.wav" "$quarter"
  four+=("$work/part$i.wav")
done
t_serial=$(best_time "$bin/varnolt" scan --json --jobs 1 "${four[@]}")
cp "$work/out" "$work/serial.json"
t_parallel=$(best_time "$bin/varnolt" scan --json --jobs 2 "${four[@]}")
cmp -s "$work/out" "$work/serial.json" || { echo "scan-vs-peers: --jobs 2 output differs from --jobs 1" >&2; exit 1; }
echo "4 files of ${quarter} s, best of $runs runs"
printf '  %-28s %8.3f s\n' "varnolt scan --jobs 1" "$t_serial"
printf '  %-28s %8.3f s\n' "varnolt scan --jobs 2" "$t_parallel"
printf '  jobs 2 / jobs 1 wall time:     %.2f  (same output)\n' "$(calc "$t_parallel / $t_serial")"

# Compressed files: both tools decode with the same libraries, so the ratio
# shows the cost of measuring on top of decoding.
ffmpeg -nostdin -v error -y -i "$file" -c:a libmp3lame -b:a 256k "$work/program.mp3"
ffmpeg -nostdin -v error -y -i "$file" -c:a aac -b:a 256k "$work/program.m4a"
echo "the same programme compressed, best of $runs runs"
for compressed in program.mp3 program.m4a; do
  t_v=$(best_time "$bin/varnolt" scan --json "$work/$compressed")
  t_f=$(best_time ffmpeg -nostdin -hide_banner -nostats -i "$work/$compressed" -af ebur128=peak=true -f null -)
  printf '  %-28s %8.3f s\n' "varnolt scan $compressed" "$t_v"
  printf '  %-28s %8.3f s\n' "ffmpeg ebur128 $compressed" "$t_f"
  printf '  varnolt / ffmpeg wall time:     %.2f\n' "$(calc "$t_v / $t_f")"
done

echo "results:"
echo "  varnolt:    $(echo "$out_varnolt" | sed -E 's/.*"lufsI": ([^,]+), "lra": ([^,]+), "lufsMaxM": ([^,]+), "lufsMaxS": ([^,]+), "tpMax": ([^,]+),.*/I \1  LRA \2  max M \3  max S \4  TP \5/')"
echo "  $out_ebur128"
echo "  ffmpeg:     $out_ffmpeg"
