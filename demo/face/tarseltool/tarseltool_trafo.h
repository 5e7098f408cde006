// The patch transform command of tarseltool (checked by
// tarseltool_trafo.py):
//
//   tarseltool trafo MODEL IMAGE GRAPH OUT
//       cuts the normalised patch of the stored patch transform MODEL for
//       the stored landmark graph GRAPH of IMAGE, writes it to OUT and
//       prints the patch's landmark graph in its text form
//   tarseltool landmark MODEL IMAGE GRAPH [TRACE]
//       runs the stored landmark detector MODEL on IMAGE from the stored
//       graph GRAPH and prints the output graph in its text form, then
//       "confidence = …"; with TRACE (node-scanning detectors only) writes
//       there a line "score NODE X Y S" per tested position (the patch's
//       upper-left corner in the warped face region) and a line "node I
//       FX FY W" per node (its found position there and its weight)
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_TRAFO_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_TRAFO_H_

// argv[0] is "trafo" or "landmark". 0 after the output, 2 for unknown arguments;
// library and file errors are thrown.
int tarselRunTrafo(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_TRAFO_H_
