// tarseltool classify MODULE IMAGE.pgm GRAPH
//   A stored classifier module (a vcl_BinClassifierModule,
//   vcl_MultiClassifierModule, vgc_Classifier or vgc_VclClassifier) run on
//   a carrier of the grey image and the stored landmark graph as
//   "epi_MAIN_SPATIAL_GRAPH". Prints "confidence C" (when the module set
//   one), then
//   "epi_CLASS_INFO KEY VALUE" per class value, "epi_CLASS_VALUE V" and
//   "epi_CLASS_TYPE T" when the module wrote them.
#ifndef DEMO_TARSELTOOL_CLASSIFY_H_
#define DEMO_TARSELTOOL_CLASSIFY_H_

inline constexpr const char* tarselClassifyUsage =
    "       tarseltool classify MODULE IMAGE.pgm GRAPH\n";

// Runs "classify MODULE IMAGE GRAPH" (argv[0] is "classify"); 2 for a
// usage error.
int tarselRunClassify(int argc, char** argv);

#endif  // DEMO_TARSELTOOL_CLASSIFY_H_
