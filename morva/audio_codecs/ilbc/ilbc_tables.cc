/*
 * Defines constant tables as integers whose meaning depends on the Q format given at their
 * declaration: 12288 in Q14 is 0.75. The include matters for linkage as well, since a
 * namespace-scope const is private to its source file unless an extern declaration comes first.
 */
#include "morva/audio_codecs/ilbc/ilbc_tables.h"

const int32_t kIlbcLagWindow[11] = {2147483647, 2144885453, 2137754373, 2125918626,
                                    2109459810, 2088483140, 2063130336, 2033564590,
                                    1999977009, 1962580174, 1921610283};
// Successive powers of about 0.9025 in Q15: 29573 * 0.9025 gives 26690. The weighting table below
// does the same with about 0.422.
const int16_t kIlbcSynthesisChirp[11] = {32767, 29573, 26690, 24087, 21739, 19619,
                                         17707, 15980, 14422, 13016, 11747};
const int16_t kIlbcWeightingChirp[11] = {32767, 13835, 5841, 2466, 1041, 440,
                                         186,   78,    33,   14,   6};

// The three splits cover 3 + 3 + 4 = 10 values. These sizes also fix the walk through the flat
// codebook array.
const int16_t kIlbcLsfDims[3] = {3, 3, 4};
const int16_t kIlbcLsfSizes[3] = {64, 128, 128};
const int16_t kIlbcLsfMean[10] = {2308,  3652,  5434,  7885,  10255,
                                  12559, 15160, 17513, 20328, 22752};
const int16_t kIlbcLsfWeights20ms[4] = {12288, 8192, 4096, 0};
const int16_t kIlbcLsfWeights30ms[6] = {8192, 16384, 10923, 5461, 0, 0};
const int16_t kIlbcDefaultLsp[10] = {31476, 29565, 25819,  18725,  10276,
                                     1236,  -9049, -17600, -25884, -30618};

// Weights of 0.9, 1 and 0.9 favour the middle pair of sub-blocks; at 30 ms the outermost pairs get
// 0.8.
const int16_t kIlbcStartWeights20ms[3] = {1843, 2048, 1843};
const int16_t kIlbcStartWeights30ms[5] = {1638, 1843, 2048, 1843, 1638};
// The levels must rise, because the quantiser stops at the first midpoint it does not exceed.
const int16_t kIlbcStateLevels[8] = {-30473, -17838, -9257, -2537, 3639, 10893, 19958, 32636};

const int16_t kIlbcCodebookFilter[8] = {-140, 446, -755, 3302, 2922, -590, 343, -138};
const int16_t kIlbcAugmentWeights[4] = {6554, 13107, 19661, 26214};
const int16_t kIlbcFilterRange[5] = {63, 85, 125, 147, 147};
const int16_t kIlbcSearchRange[5][3] = {
    {58, 58, 58}, {108, 44, 44}, {108, 108, 108}, {108, 108, 108}, {108, 108, 108}};
const int16_t kIlbcGain3[8] = {-16384, -10813, -5407, 0, 4096, 8192, 12288, 16384};

const int16_t kIlbcPlcThresholds[6] = {839, 1343, 2048, 2998, 4247, 5849};
const int16_t kIlbcPlcBases[6] = {0, 5462, 10922, 16384, 21846, 27306};
const int16_t kIlbcPlcSlopes[6] = {26667, 18729, 13653, 10258, 7901, 6214};
// The first three coefficients sum to zero, which removes a constant offset.
const int16_t kIlbcHighpassInput[5] = {3798, -7596, 3798, 7807, -3733};
const int16_t kIlbcHighpassOutput[5] = {3849, -7699, 3849, 7918, -3833};
const int16_t kIlbcEnhancerDownsample[7] = {-273, 512, 1297, 1696, 1297, 512, -273};
// In quarter samples: 160 is sample 40, and the centres lie 80 samples apart.
const int16_t kIlbcEnhancerCentres[8] = {160, 480, 800, 1120, 1440, 1760, 2080, 2400};
const int16_t kIlbcEnhancerWeights[3] = {4800, 16384, 27968};
const int16_t kIlbcFractionalDelay[4][7] = {{0, 0, 0, 4096, 0, 0, 0},
                                            {64, -315, 1181, 3531, -436, 77, -64},
                                            {97, -509, 2464, 2464, -509, 97, -97},
                                            {77, -436, 3531, 1181, -315, 64, -77}};
