// tarseltool classify MODULE IMAGE.pgm GRAPH [--windows] [--features]
//   A stored classifier module (a vcl_BinClassifierModule,
//   vcl_MultiClassifierModule, vgc_Classifier or vgc_VclClassifier) run on
//   a carrier of the grey image and the stored landmark graph as
//   "epi_MAIN_SPATIAL_GRAPH". Prints "confidence C" (when the module set
//   one), then
//   "epi_CLASS_INFO KEY VALUE" per class value, "epi_CLASS_VALUE V" and
//   "epi_CLASS_TYPE T" when the module wrote them.
//   --windows (a module over a vlf_BinClassifier without switch or a
//   vlf_MultiClassifier) then prints, per feature F of the classifier,
//   "windows F SIDE ACTIVE STAGEBASE" and one line "window F X Y ACTIVITY
//   STAGE STAGES STATUS CONFIDENCE" per window of the square (rows outer),
//   and "raw F B S": the mean window score S with stage base B, for the
//   stored stage base and for 0, 0.25 and 1.
//   --features (a vgc_Classifier) prints "feature I CLASS SCORE" per gender
//   feature and, for a log-loss Gabor feature, "magnitudes I M0 M1 ..."
//   (the jet magnitudes its pairs index).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_CLASSIFY_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_CLASSIFY_H_

inline constexpr const char* tarselClassifyUsage =
    "       tarseltool classify MODULE IMAGE.pgm GRAPH [--windows] [--features]\n";

// Runs "classify MODULE IMAGE GRAPH ..." (argv[0] is "classify"); 2 for a
// usage error.
int tarselRunClassify(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_CLASSIFY_H_
