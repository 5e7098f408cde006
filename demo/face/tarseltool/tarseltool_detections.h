// The detection-record and pose commands of tarseltool, for the python check
// (tarseltool_detections.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECTIONS_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECTIONS_H_

// argv[0] is "detections".
//   detections FILE OVERLAP PW PH
//       reads a stored detection array (text or binary) and prints, each on
//       a fresh copy: "suppress n" and its records, "samepose n" and its
//       records, "group n", "order ..." and "sizes ...", "hits n" and the
//       records of removeBelowHits 2, "ascending ..." and "descending ..."
//       of sortIndices; a record line is "x y s act tilt pan roll gdx hit".
// 0 after the output, 2 for unknown arguments; library and file errors are
// thrown.
int tarselRunDetections(int argc, char** argv);

// argv[0] is "pose".
//   pose vec CONV
//       for each line "tilt pan roll" of the standard input the rotation
//       matrix of convention CONV: nine values, row by row
//   pose mat CONV
//       for each line of nine values the pose "tilt pan roll" and the rigid
//       parameters "tilt pan roll scale" on one line
// 0 after the output, 2 for unknown arguments; library errors are thrown.
int tarselRunPose(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECTIONS_H_
