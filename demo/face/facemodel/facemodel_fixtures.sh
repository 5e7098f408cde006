#!/bin/sh
# The committed local-feature fixture models are what facemodel builds now,
# byte for byte (the models and their JSON twins).
# usage: facemodel_fixtures.sh FACEMODEL TESTDATA OUTDIR
set -e
facemodel=$1 testdata=$2 out=$3
mkdir -p "$out"
for kind in rect3 quad3 wave3 shapes tree sequence; do
  "$facemodel" build "$kind" "$out/$kind.txt"
  for ext in txt json; do
    if ! cmp "$out/$kind.$ext" "$testdata/$kind.$ext"; then
      echo "fixture $kind.$ext differs from the model facemodel builds" >&2
      exit 1
    fi
  done
done
echo "fixtures match"
