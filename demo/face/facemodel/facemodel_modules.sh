#!/bin/sh
# The committed face-finder, landmarker and tracker module files are what
# facemodel build finders|landmarkers|tracker writes over the committed
# trained detectors and the hand-set models, byte for byte.
#
# usage: facemodel_modules.sh FACEMODEL MODELDIR POSE13 SCANDETECTOR WORKDIR
set -e
tool=$1
models=$2
work=$5
rm -rf "$work"
mkdir -p "$work"
cp "$models/channeldet.txt" "$models/advdet.txt" "$models/localdet.txt" "$work/"
cp "$3" "$work/pose13.txt"
cp "$4" "$work/satdetector_trained.txt"
"$tool" build bitcascade "$work"
"$tool" build bitlocal "$work"
"$tool" build erf "$work"
"$tool" build pyramid "$work/pyramid.txt"
for kind in finders landmarkers tracker; do
  "$tool" build "$kind" "$work"
done
for m in vdefacefinder vdefacefinder_slant vbffacefinder facefinder multipose vdelandmarker \
         vbflandmarker track_std track_multi track_motion; do
  cmp "$work/$m.txt" "$models/$m.txt"
done
echo "facemodel_modules: 10 module files as committed"
