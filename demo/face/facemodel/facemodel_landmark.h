// The landmark kinds of facemodel, assembled on the synthetic face's
// layout (a 48-pixel face: twice the 24 × 24 box of synthfaces.py):
//
//   facemodel build trafo|singlelocal|channels OUT
//       trafo: the patch transform of the five-node reference face (eyes
//       0/1, nose, mouth corners 3/4, left/right pairs 0-1 and 3-4) onto a
//       48 × 48 patch with the eyes 18 apart;
//       singlelocal: the hand-set 24 × 24 face cascade (last stage made
//       stricter) over scales 1 ... 4
//       (step 1.19) in a 96 × 96 patch of the same face;
//       channels: the face cascade as a frontal (pan 0) and a profile (pan
//       30) channel.
//   facemodel train localdet SYNTHDIR OUT
//       the node-scanning detector: one 12 × 12 rectangle cascade per scan
//       node (eyes, nose, middle of the mouth), boosted on the scenes of
//       SYNTHDIR (scene_NNN.pgm with landmarks.txt, faces of size 48); its
//       graph is the toolkit's 13-node one (facemodel_template.h), whose
//       nodes 0, 1, 9 and 11 are the scan nodes.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_LANDMARK_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_LANDMARK_H_

// Whether |kindA| is one of the build kinds above.
bool facemodelIsLandmarkKind(const char* kindA);
void facemodelBuildLandmark(const char* kindA, const char* outA);
void facemodelTrainLocalDetector(const char* synthDirA, const char* outA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_LANDMARK_H_
