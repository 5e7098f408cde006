// The colour precision detector of facemodel, set by hand on the synthetic
// face's layout (facemodel.cc):
//
//   facemodel build precision OUTDIR
//       OUTDIR/precision.txt and OUTDIR/precision.bin: pre channels of a
//       two-stage Y rectangle feature; main channels of a frontal sequence
//       (three-stage rectangle feature on Y and V, a quad feature on V and
//       a wave feature on U) and a profile rectangle feature (pan 30); pan
//       and tilt maps and the eye graph as reference graph.
#ifndef DEMO_FACEMODEL_PRECISION_H_
#define DEMO_FACEMODEL_PRECISION_H_

#include <string>

class vcf_PrecisionDetector;

vcf_PrecisionDetector facemodelPrecisionDetector();
void facemodelBuildPrecision(const std::string& dirA);

#endif  // DEMO_FACEMODEL_PRECISION_H_
