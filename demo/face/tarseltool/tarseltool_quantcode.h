// The quantised face-code and pre-template commands of tarseltool, for the
// python3 check (tarseltool_quantcode.py):
//
//   tarseltool facecode enrol CONVERTER IMAGE.pgm GRAPH OUT.words
//                                             a stored quantised-code
//                                             converter (mode off) on a grey
//                                             image and a stored landmark
//                                             graph; the exported code as
//                                             little-endian 32-bit words
//   tarseltool facecode match RELATOR A.words B.words
//                                             the relator's score of two
//                                             exported codes ("%.9g")
//   tarseltool pretemplate make CREATOR IMAGE.pgm GRAPH OUT
//                                             the pre-template of a stored
//                                             creator, in binary
//   tarseltool pretemplate restore PRETEMPLATE IMAGE.pgm GRAPH
//                                             its image and graph (text)
//
// With the converter and a pre-template, "facecode enrol CONVERTER
// PRETEMPLATE - OUT.words" runs the converter in mode in.
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_QUANTCODE_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_QUANTCODE_H_

// argv[0] is "facecode" or "pretemplate". 0 after the output, 2 for
// unknown arguments (also for the other facecode commands); library, file
// and number errors are thrown.
int tarselRunQuantCode(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_QUANTCODE_H_
