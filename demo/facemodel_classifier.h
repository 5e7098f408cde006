// The patch classifiers of facemodel, trained on the synthetic attribute
// (narrow against wide face ellipses) that "synthfaces.py crops --attribute"
// draws; no gender data set exists and none is used.
//
//   facemodel train binclass|multiclass|gender SYNTHDIR OUT
//       A rectangle cascade boosted on the narrow (face_NNN) against the
//       wide (back_NNN) crops, scored over the 3 x 3 windows of a patch cut
//       by a patch image trafo whose reference graph holds the eyes and the
//       middle of the mouth (nodes 0, 1, 45) of the crops' layout; the
//       logistic conf operator is centred between the mean scores of the
//       two classes of the training crops. binclass writes a
//       vcl_BinClassifierModule, multiclass a vcl_MultiClassifierModule
//       whose classifier maps the score s to (s - m, m - s) about that
//       middle m (classes "narrow" and "wide"), gender a vgc_VclClassifier
//       (entry 1 of "epi_CLASS_INFO" is narrow).
#ifndef DEMO_FACEMODEL_CLASSIFIER_H_
#define DEMO_FACEMODEL_CLASSIFIER_H_

// Whether |kindA| is binclass, multiclass or gender.
bool facemodelIsClassifierKind(const char* kindA);
void facemodelTrainClassifier(const char* kindA, const char* synthDirA, const char* outA);

#endif  // DEMO_FACEMODEL_CLASSIFIER_H_
