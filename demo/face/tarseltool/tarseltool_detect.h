// tarseltool detect MODEL IMAGE.pgm [--range MIN MAX] [--roll START WIDTH]
//                   [--region X1 Y1 X2 Y2] [--exclude X1 Y1 X2 Y2]...
//                   [--dump-levels DIR]
//   A stored vlf_ChannelDetector or vlf_AdvancedDetector run over a grey
//   image: the face size range as eye distances in pixels, the roll range,
//   the scanned region and (advanced detector) rectangles left out. Prints
//   "channels N", then one record a line: x y scale act tilt pan roll gdx
//   hit. --dump-levels (channel detector) writes every scale of the scan to
//   DIR: copy_NN.pgm (the pyramid level), work_NN.pgm (the resampled image
//   with its border), sum_NN.bin and sq_NN.bin (the integral tables as
//   little-endian uint32, (work width + 1) x (rows + 1)) and levels.txt, a
//   line "NN scale level work_width work_height rows" per scale.
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECT_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECT_H_

inline constexpr const char* tarselFaceDetectUsage =
    "       tarseltool detect MODEL IMAGE.pgm [--range MIN MAX] [--roll START WIDTH]\n"
    "                         [--region X1 Y1 X2 Y2] [--exclude X1 Y1 X2 Y2]... "
    "[--dump-levels DIR]\n";

// Runs "detect MODEL IMAGE [options]" (argv[0] is "detect"); -1 for the
// colour detector's form (MODEL Y.pgm UV.pgm ...), 2 for a usage error.
int tarselRunFaceDetect(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_DETECT_H_
