// The bit-feature scan command of tarseltool:
//
//   tarseltool bitscan MODEL IMAGE [--verify ULS | --first-stage]
//       runs the bit-feature scan detector of MODEL over the grey image
//       IMAGE and prints one "x y scale activity" line per window; with
//       --verify the windows of the file ULS ("x y scale" a line, scales
//       not falling) are verified instead of a full scan; MODEL holds a
//       vbf_ScanDetector or a vpf_ScanDetector; --first-stage lists every
//       window of every scale that the first feature of a vbf_ScanDetector's
//       chain passes
//   tarseltool bitlandmark MODEL IMAGE GRAPH
//       refines the stored graph GRAPH (image pixels) with the bit-feature
//       local detector of MODEL and prints "id x y" per node of the result,
//       then "score = S"
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_BITSCAN_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_BITSCAN_H_

inline constexpr const char* tarselBitScanUsage =
    "       tarseltool bitscan MODEL IMAGE [--verify ULS | --first-stage]\n"
    "       tarseltool bitlandmark MODEL IMAGE GRAPH\n";

// argv[0] is "bitscan" or "bitlandmark". 0 after the output, 2 for unknown arguments;
// library and file errors are thrown.
int tarselRunBitScan(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_BITSCAN_H_
