// The landmark and pyramid scan commands of tarseltool:
//
//   tarseltool satlandmark MODEL IMAGE GRAPH
//       GRAPH holds one node a line, "id x y". With a vpf_LocalDetector in
//       MODEL the refined graph, one node a line "id x y", then
//       "activity NODE A" per scanned node and "confidence C"; with a
//       vpf_EigenShapeMap the mapped graph ("id x y" lines).
//   tarseltool pyramid MODEL IMAGE CHANNEL|all [ROLL RANGE] [coarse]
//       the vpf_PyramidSatDetector of MODEL: pyramidProcess of CHANNEL over
//       the roll range [ROLL, ROLL + RANGE] (default −60, 120), or process of
//       every channel; one record a line "x y scale act tilt pan roll gdx
//       hit"; coarse leaves out the roll refinement. First a line
//       "channels N".
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_PYRAMIDSAT_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_PYRAMIDSAT_H_

// argv[0] is "satlandmark" or "pyramid". 0 after the output, 2 for unknown
// arguments; library and file errors are thrown.
int tarselRunPyramidSat(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_PYRAMIDSAT_H_
