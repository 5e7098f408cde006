// The Gabor commands of tarseltool, for the numpy checks
// (tarseltool_gabor.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_GABOR_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_GABOR_H_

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
//   gabor transform IMAGE KIND LEVELS DIRS MAX FACTOR SIGMA PREC OUTDIR
//       the transform KIND (aphhom, abshom, aphpyr, abspyr, or spc for the
//       spatial cue image) of a square power-of-two image: per coefficient i
//       OUTDIR/mag<i>.pgm, its magnitudes scaled to 65535 at the largest
//       (16-bit), and for magnitude/phase kinds OUTDIR/phs<i>.pgm, the phase
//       codes + 32768; "image i width height largest" a line; then the jets
//       at (w/4, h/3), (w/2 + 3, h/2 - 5) and (w - 1, h - 1): "jet x y i
//       magnitude [phase]"
//   gabor template IMAGE GRAPH ABSBITS PHSBITS OUT
//       jets of the bank (5, 8, π/2, 1/√2, 2π, 10) at the stored graph's
//       nodes and at the nodes moved by (1.5, -1), from the homogeneous
//       transform: "float disp s" and "float abs s" of the float jets, then
//       the compact and the reduced templates (OUT.compact, OUT.reduced, of
//       the unmoved nodes) compared packed: "compact disp s (n words)", ...
// 0 after the output, 2 for unknown arguments; library and file errors are
// thrown.
int tarselRunGabor(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_GABOR_H_
