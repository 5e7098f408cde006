#!/bin/sh
# Plays espeak-ng speech through adm_probe over the 60 ms loopback fixture on
# one layer and checks with numpy that the reported total delay plus the echo
# path matches the time from hand-out to receipt (adm_probe_check.py). A run
# that fails the check while its devices lost frames (a busy machine held
# the process up, and the lost periods move the blocks) is repeated up to
# twice before it counts.
#
#   adm_probe_check.sh adm_probe fixture.json layer work_dir
set -eu
tool=$1
fixture=$2
layer=$3
dir=$4
mkdir -p "$dir"
if [ ! -s "$dir/speech.wav" ]; then
  espeak-ng -w "$dir/s.wav" \
    "The quick brown fox jumps over the lazy dog, one two three four five."
  sox "$dir/s.wav" -r 48000 -b 16 -c 1 "$dir/speech.wav"
fi
for attempt in 1 2 3; do
  VESK_HOME=$(mktemp -d) "$tool" --layer "$layer" --fixture "$fixture" \
    --seconds 3 --render "$dir/speech.wav" --log "$dir/blocks_$layer.txt" \
    --play-file "$dir/play_$layer.raw" --rec-file "$dir/rec_$layer.raw" \
    > "$dir/probe_$layer.txt" 2> "$dir/probe_$layer.err"
  cat "$dir/probe_$layer.err" >&2
  grep -q '^PlayoutDelay: ' "$dir/probe_$layer.txt"
  if /usr/bin/python3 "$(dirname "$0")/adm_probe_check.py" "$dir/play_$layer.raw" \
       "$dir/rec_$layer.raw" "$dir/blocks_$layer.txt" 60 2 48000; then
    exit 0
  fi
  if ! grep -qE 'stops at [0-9]+ ns monotonic, [1-9][0-9]* frames' "$dir/probe_$layer.err"; then
    exit 1
  fi
  echo "the devices lost frames; run again"
done
exit 1
