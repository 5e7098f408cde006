// The recognition module files of facemodel, laid out on the mean face of
// `synthfaces.py identities` (13 nodes: eyes 0, 1, nose tip 2, mouth
// corners 3, 4, brows 5, 6, the face's edge at eye height 9, 10, chin 11,
// forehead 12, nose bridge 13, middle of the mouth 45):
//
//   facemodel build recognition OUTDIR
//       in text form: conv_gabor.txt, conv_direct.txt, conv_gradphase.txt,
//       conv_highres.txt (advanced converters over the Gabor jet, pixel,
//       gradient-phase and high-resolution feature-vector creators, float
//       cues), conv_jets.txt (the Gabor jet converter, a float cue of jet
//       magnitudes), conv_fused.txt (a fused converter of the Gabor jet and
//       pixel converters),
//       quality.txt (the quality filter: contrast pooled over the eyes,
//       the nose bridge and the middle of the mouth, the spectrum beyond
//       radius 10 against the one below) and live.txt (the liveness check: the spread of the unit
//       jet vector against that of its first element, over 10 frames).
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_RECOGNITION_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_RECOGNITION_H_

// Writes the files into |outDirA|; library errors are thrown.
void facemodelBuildRecognition(const char* outDirA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_RECOGNITION_H_
