// The summed-area-table scan command of tarseltool:
//
//   tarseltool satscan MODEL IMAGE [X1 Y1 X2 Y2]
//       runs the vpf_SatDetector of MODEL through the detector interface
//       on IMAGE (or its region) and prints one record a line:
//       "x y scale act tilt pan roll gdx hit"
//   tarseltool satscan raw MODEL IMAGE
//       the same without suppression (every raw hit, hit limit 1)
//   tarseltool satscan eval MODEL IMAGE WINDOWS [compact]
//       for each line "X Y" of WINDOWS the feature of MODEL on the window
//       with its corner at (X, Y): "<patch form> <table form>", the table
//       form on IMAGE's summed-area table with the window's inverse
//       deviation, "nan" for a form the feature does not have; compact
//       converts a rectangle cascade first
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_SATSCAN_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_SATSCAN_H_

// argv[0] is "satscan". 0 after the output, 2 for unknown arguments;
// library and file errors are thrown.
int tarselRunSatScan(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_SATSCAN_H_
