// The bit-feature scan and landmark models of facemodel, set by hand on the
// synthetic face (facemodel_bitfeature.h):
//
//   facemodel build bitcascade OUTDIR
//       OUTDIR/bitcascade.txt: a vbf_ScanDetector whose chain has three
//       features, each on its own bit parameters (outer/inner radius 1/0,
//       2/0, 3/1): two one-stage cascades of the face's bit words
//       (vbf_L00Tld1x1Ftr, the first the pre-scan feature) and a
//       vbf_FullFeature over the face's 24 rows; reference nodes the eyes.
//       OUTDIR/bitcascade_vpf.txt: the same settings as a vpf_ScanDetector;
//       OUTDIR/face.pgm the face's 24 x 24 box.
//   facemodel build bitlocal OUTDIR
//       OUTDIR/bitlocal.txt: a vbf_LocalScanDetector for the face drawn at
//       twice its size (48 x 48 box): one 12 x 12 full feature per landmark
//       (brows, eyes, mouth) on bit parameters 1/0, searched 8 pixels
//       around; OUTDIR/bitlocal_advanced.txt the same as an advanced local
//       scan detector; OUTDIR/face_graph.txt the landmarks in the box;
//       OUTDIR/bitlocal_pca.txt the frame of a shape model (ids 515 the
//       2 x 10 projection matrix, zeros, 516 the landmarks as mean shape, 2
//       the face graph) for trained components to fill in.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_BITSCAN_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_BITSCAN_H_

#include <string>

// True for "bitcascade" and "bitlocal".
bool facemodelIsBitScanKind(const char* kindA);
void facemodelBuildBitScan(const char* kindA, const std::string& dirA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_BITSCAN_H_
