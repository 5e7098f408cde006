// The face finder and landmarker model files of the effects' face detector,
// trained on the synthetic faces of scripts/synthfaces.py:
//
//   facemodel train effects SYNTHDIR OUTDIR
//
// SYNTHDIR holds
//   upright/   crops of faces rolled within ±13° and scenes (their
//              background windows), as `synthfaces.py crops` and `scenes`
//              write them;
//   rolled/    the same with faces rolled by 12° to 38°;
//   landmarks/ scenes of faces of eye distance 24 to 110 pixels, rolled by
//              up to 40°, with their nodes.txt (the 13 face points);
//   pose13.txt the pose module of the 13-node reference face.
// OUTDIR gets
//   SFTprec_120.emd  a detector module over a channel detector whose
//                    feature table holds the two boosted cascades (roll 0
//                    and 25°, roll deviation 13°) and whose channel table
//                    adds the 25° cascade mirrored for −25°; its reference
//                    graph is the 13-node layout of the drawn face;
//   LMprec_508.emd   a module list: the landmarker (13 local cascade
//                    features boosted on the faces of landmarks/ as the
//                    landmarker's normalised work image shows them, a shape
//                    model of the one drawn layout), the graph converter onto
//                    the pose model's layout, the removal of the finder's
//                    pose and the pose module.
// Both in text form; the same SYNTHDIR gives the same bytes.
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_EFFECTS_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_EFFECTS_H_

void facemodelTrainEffects(const char* synthDirA, const char* outDirA);

//   facemodel build effectstest SCENEDIR OUT
//
// The stored detector test of the face finder: the scenes SCENEDIR/
// scene_NNN.ppm with their faces' 13 points (SCENEDIR/nodes.txt) as the
// ground truth, the module the face finder file beside OUT
// ("./SFTprec_120.emd"), the effects' range (30 to 100) and roll (45), a
// graph similarity of 0.7 to match, at most 0.5 false faces a megapixel and
// 5 % of the faces missed.
void facemodelBuildEffectsTest(const char* sceneDirA, const char* outA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_EFFECTS_H_
