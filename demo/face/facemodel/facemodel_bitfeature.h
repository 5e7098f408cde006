// The bit-feature models of facemodel:
//
//   facemodel build bitfeature OUTDIR
//       OUTDIR/<class>.txt: one record of every bit-feature variant for a
//       24 x 24 patch with random words (seeded);
//       OUTDIR/random/<class>.txt: a collection of 500 records of the
//       variant with random patch sizes (seeded);
//       OUTDIR/face.pgm: the synthetic face's 24 x 24 box (upright, on grey
//       128), OUTDIR/face_bitparam.txt its bit parameters (1, 0) and
//       OUTDIR/face.txt a vbf_L00Tld1x1Ftr holding the words of its bit
//       image (the box on a grey surround; rows 24..31 of each word are the
//       grey below it), activity factor -1: 0 on the face, minus the
//       differing pixels elsewhere.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_BITFEATURE_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_BITFEATURE_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

void facemodelBuildBitFeature(const std::string& dirA);
// The synthetic face's 24 x 24 box, upright, contrast 1, on grey 128.
eim_ByteImage facemodelBitFace();

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_BITFEATURE_H_
