// The patch classifiers of facemodel, trained on the synthetic attribute
// (narrow against wide face ellipses) that "synthfaces.py crops --attribute"
// and "synthfaces.py attribute" draw; no gender data set exists and none is
// used.
//
//   facemodel train binclass|multiclass|vclgender|gender SYNTHDIR OUT
//       binclass, multiclass, vclgender: a rectangle cascade boosted on the
//       narrow (face_NNN) against the wide (back_NNN) crops, scored over
//       the 3 x 3 windows of a patch cut by a patch image trafo whose
//       reference graph holds the eyes and the middle of the mouth (nodes
//       0, 1, 45) of the crops' layout; the logistic conf operator is
//       centred between the mean scores of the two classes of the training
//       crops. binclass writes a vcl_BinClassifierModule, vclgender a
//       vgc_VclClassifier over the same classifier (entry 1 of
//       "epi_CLASS_INFO" is narrow), multiclass a vcl_MultiClassifierModule
//       whose classifier maps the score s to (s - m, m - s) about that
//       middle m (classes "narrow" and "wide"), with a class value map that
//       estimates the face ellipse's half width and a conf map
//       e^((v0^2 + v1^2) / 2 - 1).
//       gender: a vgc_Classifier of two features of equal weight: a rect
//       gender feature over a rectangle cascade boosted on the wide against
//       the narrow crops (no early rejection), and a log-loss Gabor feature
//       whose terms and weights are fitted on the faces of
//       SYNTHDIR/attributes.txt (synthfaces.py attribute); both score
//       positive for wide faces, so entry 1 of "epi_CLASS_INFO" is narrow.
//       Each OUT gets a JSON twin OUT.json with the numbers the checks
//       recompute (conf operator, maps, the log-loss pairs and weights).
#ifndef DEMO_FACE_FACEMODEL_FACEMODEL_CLASSIFIER_H_
#define DEMO_FACE_FACEMODEL_FACEMODEL_CLASSIFIER_H_

class vpf_RectFeature;

// Whether |kindA| is binclass, multiclass, vclgender or gender.
bool facemodelIsClassifierKind(const char* kindA);
void facemodelTrainClassifier(const char* kindA, const char* synthDirA, const char* outA);

// The rectangle cascade (24 x 24, facemodel.cc's face cascade trainer)
// boosted on the wide (back_NNN) against the narrow (face_NNN) crops of
// |synthDirA| and their mirror images, without early rejection.
vpf_RectFeature facemodelTrainAttributeCascade(const char* synthDirA);

#endif  // DEMO_FACE_FACEMODEL_FACEMODEL_CLASSIFIER_H_
