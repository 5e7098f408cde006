// The Gabor commands of tarseltool, for the numpy checks
// (tarseltool_gabor.py).
#ifndef DEMO_TARSELTOOL_GABOR_H_
#define DEMO_TARSELTOOL_GABOR_H_

// argv[0] is "gabor".
//   gabor jet IMAGE X Y LEVELS DIRS MAX FACTOR SIGMA PREC
//       the jet of the spatial cue image at (X, Y): "i magnitude phase" a
//       line, in bank order
//   gabor fft IMAGE OUT [BACK]
//       the forward spectrum as text ("N", then rows of "re im" pairs);
//       BACK the reverse transform of that spectrum centred
//   gabor disp IMAGE X Y DX DY
//       the jets at (X, Y) and (X + DX, Y + DY) of the bank (5, 8, π/2,
//       1/√2, 2π, 3) compared: "disp dx dy" and "sim s"
// 0 after the output, 2 for unknown arguments; library and file errors are
// thrown.
int tarselRunGabor(int argc, char** argv);

#endif  // DEMO_TARSELTOOL_GABOR_H_
