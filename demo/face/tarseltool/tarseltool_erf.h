// The cascade-feature commands of tarseltool, for the python3 checks
// (tarseltool_erf.py):
//
//   tarseltool erf eval MODEL IMAGE X Y SCALE ORIENT
//       "activity = <a>": a stored feature of the library at the window
//       (X, Y) of IMAGE's integral image (ORIENT -1: the unoriented form)
//   tarseltool erf evalfile MODEL IMAGE WINDOWS
//       one activity a line for each line "X Y SCALE ORIENT" of WINDOWS
//   tarseltool erf slant MODEL IMAGE X Y SCALE
//       "slant = <angle> confidence = <c>" of a stored slant detector
//   tarseltool erf scan MODEL IMAGE OVERLAP
//       the windows a stored scan feature finds over its preferred scales,
//       overlaps beyond OVERLAP suppressed: "x y s act" a line (corner and
//       scale in image pixels)
//   tarseltool erf sat IMAGE BX BY OUT
//       the summed-area table of IMAGE with a replicated border of BX
//       columns and BY rows, as little-endian uint32 rows
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_ERF_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_ERF_H_

// argv[0] is "erf". 0 after the output, 2 for unknown arguments; library and
// file errors are thrown.
int tarselRunErf(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_ERF_H_
