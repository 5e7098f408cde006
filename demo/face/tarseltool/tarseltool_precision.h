// The colour precision detector's commands of tarseltool:
//
//   tarseltool detect MODEL Y.pgm UV.pgm [X1 Y1 X2 Y2] [--png OUT.png]
//       runs the vcf_PrecisionDetector of MODEL through the detector
//       interface, with the effects' settings (range 30 to 100, rolls -45 to
//       45), on the colour image of the luminance Y.pgm and the interleaved
//       full-resolution chroma UV.pgm (width 2 W), or on its region; one
//       record a line: "x y scale tilt pan roll act gdx hit". --png draws the
//       boxes of the records with act > 0 into a PNG of the image.
//   tarseltool precision tile Y.pgm UV.pgm LEVEL XOFF YOFF X1 Y1 X2 Y2 SCALE
//                              SOFTENING OUTDIR
//       the work image of the tile (the images taken as the source halved
//       LEVEL times, its pixel (0, 0) at input (XOFF, YOFF)): prints "w h x0
//       y0 scale" and writes OUTDIR/tile.raw (Y, U, V per pixel),
//       OUTDIR/sum.raw and OUTDIR/sqr.raw (the int32 tables, little endian)
//   tarseltool precision merge FILE
//       FILE: "pw ph rolldev logscaledev centerdev", then one candidate a
//       line "x y scale act tilt pan roll gdx hit"; prints their weighted
//       average in the form of detect
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_PRECISION_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_PRECISION_H_

// argv[0] is "detect" or "precision". 0 after the output, 2 for unknown
// arguments; library and file errors are thrown.
int tarselRunPrecision(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_PRECISION_H_
