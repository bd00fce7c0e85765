#!/bin/sh
# Where the CPU time of one 1080p transcode goes: ours and the ffmpeg command line (same preset
# and options) under perf, side by side, by library. Needs perf (Debian's linux-perf).
#   bench/transcoder/profile.sh BUILD_DIR [CLIP]
# CLIP defaults to the bench's 1080p 20 s clip (tess_transcoder_bench makes it).
set -eu
build=${1:?build directory, e.g. build/release}
clip=${2:-${TMPDIR:-/tmp}/tess-transcoder-bench/1080p-20s.mp4}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
perf record -q -F 499 -g -o "$out/ours.data" "$build/bench/transcoder/tess_transcoder_bench" --transcode "$clip" "$out/ours.mp4" >/dev/null 2>&1
perf record -q -F 499 -g -o "$out/ffmpeg.data" ffmpeg -v error -nostdin -y -i "$clip" -c:v libx264 -preset superfast -b:v 768000 \
    -profile:v high -level 4.1 -g 30 -pix_fmt yuv420p -c:a aac -b:a 80000 -ar 22050 -ac 2 -movflags +faststart "$out/ffmpeg.mp4" >/dev/null 2>&1
for side in ours ffmpeg; do
    echo "== $side: $(perf report -i "$out/$side.data" --stdio 2>/dev/null | grep -m1 'of event')"
    perf report -i "$out/$side.data" --no-children -g none --sort dso 2>/dev/null | grep -v '^#' | grep -v '^$' | head -8
done
