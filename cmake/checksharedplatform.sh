#!/bin/sh
# checksharedplatform.sh NM BINARY SHARED_PLATFORM
#
# Fails when BINARY (a plugin module or a host program) defines its own copy
# of a function or object that the shared platform layer exports: a private
# copy would give the binary a window-message system (queues, classes,
# timers) of its own, apart from the one the rest of the process uses.
set -eu
nm=$1 binary=$2 shared=$3
exports=$(mktemp) defined=$(mktemp) own=$(mktemp)
trap 'rm -f "$exports" "$defined" "$own"' EXIT
# Strong definitions only: inline functions and templates (weak) may be
# compiled into every module and are harmless.
"$nm" -D --defined-only "$shared" | awk '$2 ~ /^[TDBR]$/ {print $3}' | sort -u >"$exports"
# What the binary exports itself is the one definition of the process (a
# program's copy-relocated data, say), not a private copy.
"$nm" -D --defined-only "$binary" | awk '{print $3}' | sort -u >"$own"
"$nm" --defined-only "$binary" | awk 'NF == 3 && $2 ~ /^[TtDdBbRr]$/ {print $3}' |
  sort -u | comm -23 - "$own" >"$defined"
copies=$(comm -12 "$exports" "$defined")
if [ -n "$copies" ]; then
  echo "$binary carries private copies of the shared platform layer ($(echo "$copies" | wc -l) symbols), e.g.:" >&2
  echo "$copies" | head -5 | c++filt >&2
  exit 1
fi
