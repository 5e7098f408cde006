#!/bin/sh
# Runs the channel manager demo and checks the lines it must log.
set -e
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$1" > "$out" 2>&1 || { cat "$out"; exit 1; }
for line in "Changing voice state, recv=1 send=1" \
            "Changing video state, recv=1 send=1" \
            "initiator devices changed" \
            "cameras: [Front Camera] [Document Camera]" \
            "window event 2" "window event 3" "window event 1" \
            "second screencast on that SSRC refused" \
            "channel manager demo passed"; do
  grep -qF "$line" "$out" || { cat "$out"; echo "missing: $line"; exit 1; }
done
echo "channelmanagerdemo: all lines found"
