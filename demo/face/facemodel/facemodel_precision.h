// The colour precision detector of facemodel, set by hand on the synthetic
// face's layout (facemodel.cc):
//
//   facemodel build precision OUTDIR
//       OUTDIR/precision.txt and OUTDIR/precision.bin: pre channels of a
//       two-stage Y rectangle feature; main channels of a frontal sequence
//       (three-stage rectangle feature on Y and V, a quad feature on V and
//       a wave feature on U) and a profile rectangle feature (pan 30); pan
//       and tilt maps and the eye graph as reference graph.
//   facemodel train precision SYNTHDIR OUT
//       OUT (text form): the same detector with one roll channel each for
//       -30, 0 and 30 degrees (roll dev 15), whose main cascades are two
//       colour rectangle cascades (patterns on Y, U and V) boosted on the
//       colour crops and scenes of SYNTHDIR/roll-30, SYNTHDIR/roll0 and
//       SYNTHDIR/roll30 (synthfaces.py --colour, crops with rolls about
//       those), the face crops of the other two rolled more than 22 degrees
//       away counting as background, every training face kept alive; the
//       second also against the scenes' windows in work images of scales
//       1.6 to 4, all those the first passes among them (the backgrounds
//       the detector sees); pre channels the first's first stage; groups
//       split above an overlap of 0.5 and need four members, members of the
//       neighbouring roll channels (up to 35 degrees off) count in a
//       group's roll.
//       Prints per channel how many training faces and background windows
//       its cascade passes.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_PRECISION_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_PRECISION_H_

#include <string>

class vcf_PrecisionDetector;

vcf_PrecisionDetector facemodelPrecisionDetector();
void facemodelBuildPrecision(const std::string& dirA);
void facemodelTrainPrecision(const std::string& synthDirA, const std::string& outA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_PRECISION_H_
