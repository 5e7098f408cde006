// The face-code commands of tarseltool, for the python3 check
// (tarseltool_facecode.py):
//
//   tarseltool facecode convert CONVERTER IMAGE GRAPH OUT
//                                 a stored face-code converter run as a
//                                 module on a carrier of the grey image, the
//                                 stored landmark graph and image id 1; OUT
//                                 gets the stored id cue (text). For a
//                                 bit-vector array code OUT.words gets its
//                                 export, one hexadecimal word a line. The
//                                 standard output shows the code: "code =
//                                 <class>", then per landmark "vec <k> =
//                                 <values>" (float sub-cues) or "bits <k> =
//                                 <hex words>" (bit sub-cues), or "words =
//                                 <n>"; "rejected" when no cue was left
//   tarseltool facecode compare RELATOR A.words B.words
//                                 "sim = <s>": the stored relator's
//                                 similarity of two exported word arrays
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODE_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODE_H_

// argv[0] is "facecode". 0 after the output, 2 for unknown arguments;
// library, file and number errors are thrown.
int tarselRunFaceCode(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_FACECODE_H_
