// The bit-feature commands of tarseltool:
//
//   tarseltool bitimage IN RO RI BW BH OUT
//       the bit image of the grey image IN (outer radius RO, inner radius
//       RI, border BW columns and BH rows) as a black and white image OUT
//       (255 where the bit is set), W + 2·BW by H + 2·BH pixels
//   tarseltool bitfeature eval MODEL WORDS
//       MODEL holds a bit feature or a collection of them; each line of
//       WORDS holds the row words of one patch (decimal or 0x hex, at least
//       the feature's patch width). One activity a line: a single feature
//       on every line, else feature i on line i
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_BITFEATURE_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_BITFEATURE_H_

inline constexpr const char* tarselBitFeatureUsage =
    "       tarseltool bitimage IN RO RI BW BH OUT\n"
    "       tarseltool bitfeature eval MODEL WORDS\n";

// argv[0] is "bitimage" or "bitfeature". 0 after the output, 2 for unknown
// arguments; library and file errors are thrown.
int tarselRunBitFeature(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_BITFEATURE_H_
