// The local-feature commands of tarseltool (checked by
// tarseltool_feature.py):
//
//   tarseltool feature eval MODEL IMAGE [X Y]
//       "activity = … stage = … stages = … status = … confidence = …" of a
//       stored feature on the patch at (X, Y) (default 0 0) of IMAGE
//   tarseltool feature evalfile MODEL IMAGE WINDOWS
//       the same five numbers a line for each line "X Y" of WINDOWS
//   tarseltool feature atoms MODEL IMAGE WINDOWS
//       for each window the responses of a compact feature's atoms
//       (integers for rectangle atoms) on one line
//   tarseltool feature scan MODEL IMAGE STRIDE
//       "X Y activity stage status confidence" for every window of status
//       ≥ 0 on the grid of STRIDE, then "windows = … passed = … mean
//       stages = …"
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_FEATURE_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_FEATURE_H_

// argv[0] is "feature". 0 after the output, 2 for unknown arguments;
// library and file errors are thrown.
int tarselRunFeature(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_FEATURE_H_
