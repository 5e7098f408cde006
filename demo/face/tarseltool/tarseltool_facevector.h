// The feature-vector and vector-map commands of tarseltool, for the python3
// checks (tarseltool_facevector.py):
//
//   tarseltool facevector CREATOR IMAGE GRAPH [all]
//                                             a stored feature-vector creator
//                                             on a grey image and a stored
//                                             landmark graph: "length = <n>
//                                             norm = <r> conf = <c>", then
//                                             "first = " and the first eight
//                                             values (all of them with all)
//   tarseltool facevector gabor IMAGE X Y KX KY SIGMA LNPREC
//                                             "<re> <im>" of the fixed-point
//                                             Gabor response
//   tarseltool facevector tables              the sine and Gauss tables of the
//                                             Gabor kernel, one line each
//   tarseltool vecmap MODEL X1,X2,...|IMAGE   the output of a stored vector
//                                             map on a vector, or of a stored
//                                             image-to-vector map on a grey
//                                             image, comma-separated
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_FACEVECTOR_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_FACEVECTOR_H_

// argv[0] is "facevector" or "vecmap". 0 after the output, 2 for unknown
// arguments; library, file and number errors are thrown.
int tarselRunFaceVector(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_FACEVECTOR_H_
