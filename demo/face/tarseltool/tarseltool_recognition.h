// The feature-vector creator commands of tarseltool, for the numpy check
// (facetoolkit_recognition_oracles.py):
//
//   tarseltool creator run CREATOR IMAGE GRAPH WORK
//       runs the stored feature-vector creator CREATOR (or the creator of a
//       stored vfr_AdvancedConverter) on IMAGE with the stored landmark
//       graph GRAPH and prints
//         "class NAME", "confidence C",
//         "vector N V0 V1 ...",
//         for the pixel, gradient-phase and high-resolution creators the
//         size of the normalised face "work W H" (written to WORK as a
//         PGM), each node of the stored reference graph as "stored ID X Y
//         GROUPS" and each node of the work reference graph as "reference
//         ID X Y GROUPS" (in work-image coordinates), and for the
//         high-resolution creator "profile N P0 P1 ..." (its unit radial
//         profile, N 0 without a stored one)
//   tarseltool creator jets IMAGE POINTS DIRECTIONS SIGMA PRECISION
//       the phases of the Gabor jets of IMAGE at the points of the text file
//       POINTS, one "K X Y" a line: one level of DIRECTIONS kernels of
//       frequency K (factor 1, SIGMA, PRECISION); prints "jet K X Y P0 P1
//       ..." a point, in the file's order
//
// Numbers are printed with nine significant digits, enough to give back
// each float.
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_RECOGNITION_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_RECOGNITION_H_

inline constexpr const char* tarselRecognitionUsage =
    "       tarseltool creator run CREATOR IMAGE GRAPH WORK\n"
    "       tarseltool creator jets IMAGE POINTS DIRECTIONS SIGMA PRECISION\n";

// argv[0] is "creator". 0 after the output, 2 for unknown arguments;
// library and file errors are thrown.
int tarselRunCreator(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_RECOGNITION_H_
