/*
 * Quantises the prediction shapes and gains of the lower and upper bands, writes them as
 * entropy-coded indices and reads them back. On the way in, values have their means removed, are
 * decorrelated by two matrix steps, one within a vector and one across vectors or sub-frames, and
 * are rounded to indices clamped to their tables. The encoders then rebuild their own data from
 * those indices with the decoder's arithmetic, so both ends go on with the same numbers. In the
 * lower-band stream the decoder expects the model symbol, then the shape, then the gains.
 */
#include "morva/audio_codecs/isac/lpccoding.h"

#include <algorithm>
#include <cmath>

#include "morva/audio_codecs/isac/isactables.h"
#include "morva/audio_codecs/isac/lpcconversions.h"

// Means of the natural logarithm of the gains, low and high band alternating for each sub-frame.
const double kIsacLpcGainMeans[12] = {-6.86881911, -5.35075273, -6.8679268,  -5.36200897,
                                      -6.86401538, -5.36921533, -6.86802969, -5.36893966,
                                      -6.86538097, -5.36315063, -6.85535304, -5.35155315};
// Added to the rounded coefficient so that indices start at 0: for the first one, -3 becomes index
// 0 and 3 becomes index 6, its maximum.
const int16_t kIsacLpcGainOffsets[12] = {3, 6, 4, 6, 6, 9, 5, 16, 11, 34, 32, 47};
const int16_t kIsacLpcGainMaxIndex[12] = {6, 12, 8, 14, 10, 19, 12, 31, 22, 56, 52, 138};
// Running sum of the maximum index plus one: 6 + 1 = 7, then 7 + 13 = 20. It has to change
// together with kIsacLpcGainMaxIndex.
const int16_t kIsacLpcGainLevelStart[12] = {0, 7, 20, 29, 44, 55, 75, 88, 120, 143, 200, 253};
const uint16_t kIsacLpcGainInitialIndex[12] = {3, 6, 4, 7, 5, 10, 6, 16, 11, 28, 26, 69};
const uint16_t kIsacLpcModelCdf[4] = {0, 15434, 37548, 65535};

// Counts of levels, not highest indices as in the lower-band gain table: 13 levels mean indices 0
// to 12.
const int16_t kIsacUbShapeLevelCount12[8] = {13, 15, 19, 27, 19, 24, 32, 48};
const int16_t kIsacUbShapeLevelCount16[16] = {13, 15, 17, 29, 15, 16, 20, 35,
                                              20, 20, 27, 54, 25, 27, 33, 70};
const uint16_t kIsacUbShapeInitialIndex12[8] = {6, 7, 9, 13, 9, 12, 16, 24};
const uint16_t kIsacUbShapeInitialIndex16[16] = {6,  7,  8,  14, 7,  8,  10, 17,
                                                 10, 10, 13, 27, 12, 13, 16, 35};
const int16_t kIsacUbGainLevelCount[6] = {17, 20, 25, 45, 77, 170};
const uint16_t kIsacUbGainInitialIndex[6] = {8, 10, 12, 22, 38, 85};
// 18 bounds enclose 17 symbols, the first entry of kIsacUbGainLevelCount.
const uint16_t kIsacUbGainCdf1[18] = {0,     10,    27,    83,    234,   568,
                                      1601,  4683,  16830, 57534, 63437, 64767,
                                      65229, 65408, 65483, 65514, 65527, 65535};

namespace {

constexpr float kLowLarScale = 2.1f;
constexpr float kHighLarScale = 0.45f;
constexpr double kLpcGainScale = 4.0;
constexpr double kUbShapeStep = 0.15;
constexpr double kUbGainStep = 0.1;
constexpr double kUbGainMean = -3.3822;

const double kUbMean12[4] = {0.03748928306641, 0.09453441192543, -0.01112522344398,
                             0.03800237516842};
const double kUbMean16[4] = {0.454978, 0.364747, 0.102999, 0.104523};
// The rows are orthonormal to the printed precision, so the encoder and the decoder share one
// matrix and the inverse just swaps the indices. The same holds for the inter and gain matrices
// below.
const double kUbIntra12[4][4] = {
    {-0.00075365493856, -0.05809964887743, -0.23397966154116, 0.97050367376411},
    {0.00625021257734, -0.17299965610679, 0.95977735920651, 0.22104179375008},
    {0.20543384258374, -0.96202143495696, -0.15301870801552, -0.09432375099565},
    {-0.97865075648479, -0.20300322280841, -0.02581111653779, -0.01913568980258}};
const double kUbIntra16[4][4] = {{-0.020528, -0.085858, -0.002431, 0.996093},
                                 {-0.033155, 0.036102, 0.998786, 0.004866},
                                 {0.202627, 0.974853, -0.02894, 0.088132},
                                 {-0.978479, 0.202454, -0.039785, -0.002811}};
const double kUbInter12[2][2] = {{0.7065059797046, -0.70770707262373},
                                 {-0.70770707262373, -0.7065059797046}};
const double kUbInter16[4][4] = {{0.291675, -0.515786, 0.644927, 0.482658},
                                 {-0.64722, 0.479712, 0.289556, 0.516856},
                                 {0.643084, 0.485489, -0.289307, 0.516763},
                                 {-0.287185, -0.517823, -0.645389, 0.482553}};
const double kUbLowest12[8] = {-0.9, -1.05, -1.35, -1.8, -1.35, -1.65, -2.25, -3.45};
const double kUbLowest16[16] = {-0.825, -0.975, -1.125, -2.175, -0.975, -1.125,
                                -1.425, -2.625, -1.425, -1.275, -1.875, -3.675,
                                -1.725, -1.875, -2.325, -5.475};
const double kUbGainMatrix[6][6] = {
    {-0.15086, 0.327872, 0.36722, 0.504613, 0.55927, 0.409234},
    {0.457128, -0.613591, -0.289283, -0.029734, 0.39376, 0.41824},
    {-0.626043, 0.136489, -0.439118, -0.448323, 0.135987, 0.420869},
    {0.526617, 0.480187, 0.242552, -0.488754, -0.158713, 0.411331},
    {-0.302587, -0.494953, 0.588112, -0.063035, -0.40429, 0.38751},
    {0.086378, 0.147714, -0.428875, 0.5483, -0.570121, 0.401391}};
const double kUbGainLowest[6] = {-0.8, -1.0, -1.2, -2.2, -3.0, -12.7};

// A vector of 18 holds the 12 low-band values first and then the 6 high-band ones, each group with
// its own scale.
double LarScale(int coefficient) {
  return coefficient < 12 ? double(kLowLarScale) : double(kHighLarScale);
}

// A non-finite analysis value (a NaN or infinity from a degenerate frame)
// counts as 0: rounded to an index it would be undefined, and the indices
// written could fall outside their tables.
double LpcFinite(double v) { return std::isfinite(v) ? v : 0.0; }

// Splits the concatenated cumulative tables into one pointer per symbol. The tables carry no
// separators, so each start depends on the exact sizes of those before it.
struct LpcCdfPointers {
  const uint16_t* shape[108];
  const uint16_t* gain[12];
  const uint16_t* ub_shape12[8];
  const uint16_t* ub_shape16[16];
  const uint16_t* ub_gain[6];
  LpcCdfPointers() {
    for (int i = 0; i < 108; ++i) shape[i] = kIsacLpcShapeCdfs + kIsacLpcShapeCdfStart[i];
    int start = 0;
    for (int i = 0; i < 12; ++i) {
      gain[i] = kIsacLpcGainCdfs + start;
      // A maximum index of 6 means 7 symbols and 8 bounds, so the second table starts at 8.
      start += kIsacLpcGainMaxIndex[i] + 2;
    }
    start = 0;
    for (int i = 0; i < 8; ++i) {
      ub_shape12[i] = kIsacUbShapeCdfs12 + start;
      // The count already includes index 0, so one more is enough here: 13 levels take 14 bounds.
      start += kIsacUbShapeLevelCount12[i] + 1;
    }
    start = 0;
    for (int i = 0; i < 16; ++i) {
      ub_shape16[i] = kIsacUbShapeCdfs16 + start;
      start += kIsacUbShapeLevelCount16[i] + 1;
    }
    ub_gain[0] = kIsacUbGainCdf1;
    ub_gain[1] = kIsacUbGainCdf2;
    ub_gain[2] = kIsacUbGainCdf3;
    ub_gain[3] = kIsacUbGainCdf4;
    ub_gain[4] = kIsacUbGainCdf5;
    ub_gain[5] = kIsacUbGainCdf6;
  }
};

const LpcCdfPointers& LpcCdfs() {
  // Built on the first call; the language guarantees that concurrent first callers see it
  // complete.
  static const LpcCdfPointers pointers;
  return pointers;
}

// Shape levels (Z domain, r = 0..5, j = 0..17) -> LARs[6][18].
void ShapeLevelsToLars(const int* indices, double* lars) {
  double y[108];
  for (int s = 0; s < 6; ++s) {
    for (int v = 0; v < 18; ++v) {
      double acc = 0;
      for (int k = 0; k < 18; ++k) {
        const int i = 18 * s + k;
        // The indices are used without a check, so they must already lie within their level
        // tables. This step undoes the transform within one sub-frame.
        acc += kIsacLpcShapeL1[v][k] * kIsacLpcShapeLevels[kIsacLpcShapeLevelStart[i] + indices[i]];
      }
      y[18 * s + v] = acc;
    }
  }
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 18; ++j) {
      double acc = 0;
      for (int s = 0; s < 6; ++s) acc += kIsacLpcShapeL2[s][r] * y[18 * s + j];
      // Exact reverse of the encoder's order, which subtracts the mean and then multiplies by the
      // scale.
      lars[18 * r + j] = acc / LarScale(j) + kIsacLpcShapeMeans[18 * r + j];
    }
  }
}

// Reads only slot 0 of each row, the gain, and turns the 12 gains into decorrelated coefficients.
void GainForward(const double* low_rows, const double* high_rows, double* z) {
  double x[12];
  for (int s = 0; s < 6; ++s) {
    const double g[2] = {low_rows[13 * s], high_rows[7 * s]};
    for (int b = 0; b < 2; ++b) {
      // The floor keeps the logarithm finite for a gain of 0, below 0 or not finite, as ln(1e-30)
      // is about -69. A gain whose logarithm equals the mean gives 0.
      x[2 * s + b] =
          kLpcGainScale * (std::log(std::max(LpcFinite(g[b]), 1e-30)) - kIsacLpcGainMeans[2 * s + b]);
    }
  }
  double y[12];
  for (int s = 0; s < 6; ++s) {
    for (int j = 0; j < 2; ++j) {
      // Mixes the low and high gain of one sub-frame; the next loop mixes the six sub-frames for
      // each of the two results.
      y[2 * s + j] = x[2 * s] * kIsacLpcGainT1[0][j] + x[2 * s + 1] * kIsacLpcGainT1[1][j];
    }
  }
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 2; ++j) {
      double acc = 0;
      for (int s = 0; s < 6; ++s) acc += kIsacLpcGainT2[r][s] * y[2 * s + j];
      z[2 * r + j] = acc;
    }
  }
}

void GainIndices(const double* z, int* indices) {
  for (int i = 0; i < 12; ++i) {
    // The inner clamp comes before the conversion, since a double outside the int range has no
    // defined result; the outer one keeps the index in its table. For the first coefficient 2.4
    // gives 2 + 3 = 5, and 10 gives 13, cut to 6.
    indices[i] = std::clamp(int(std::nearbyint(std::clamp(z[i], -1e6, 1e6))) +
                                kIsacLpcGainOffsets[i],
                            0, int(kIsacLpcGainMaxIndex[i]));
  }
}

// Undoes GainForward in the opposite order, sub-frames first and bands second. Only slot 0 of each
// row is written, so coefficients already there survive.
void GainIndicesToRows(const int* indices, double* low_rows, double* high_rows) {
  double z[12], y[12];
  for (int i = 0; i < 12; ++i) z[i] = kIsacLpcGainLevels[kIsacLpcGainLevelStart[i] + indices[i]];
  for (int s = 0; s < 6; ++s) {
    for (int j = 0; j < 2; ++j) {
      double acc = 0;
      for (int r = 0; r < 6; ++r) acc += kIsacLpcGainInvT2[s][r] * z[2 * r + j];
      y[2 * s + j] = acc;
    }
  }
  for (int s = 0; s < 6; ++s) {
    for (int b = 0; b < 2; ++b) {
      const double x = y[2 * s] * kIsacLpcGainInvT1[0][b] + y[2 * s + 1] * kIsacLpcGainInvT1[1][b];
      // The exponential makes every decoded gain positive, whatever the indices.
      const double gain = std::exp(x / kLpcGainScale + kIsacLpcGainMeans[2 * s + b]);
      if (b == 0) {
        low_rows[13 * s] = gain;
      } else {
        high_rows[7 * s] = gain;
      }
    }
  }
}

// Gathers what differs between the two bandwidths, so that the encoder, the re-encoder and the
// decoder share one set of loops.
struct UbShapeTables {
  int vectors;
  const double* mean;
  const double (*intra)[4];
  const double* inter;  // vectors x vectors, row-major
  const double* lowest;
  const int16_t* levels;
  const uint16_t* initial;
  const uint16_t* const* cdfs;
};

// Accepts 12 and 16 only. On false *t stays unset, so callers have to return before using it.
bool UbTables(int bandwidth, UbShapeTables* t) {
  if (bandwidth == 12) {
    *t = {2, kUbMean12, kUbIntra12, &kUbInter12[0][0], kUbLowest12, kIsacUbShapeLevelCount12,
          kIsacUbShapeInitialIndex12, LpcCdfs().ub_shape12};
    return true;
  }
  if (bandwidth == 16) {
    *t = {4, kUbMean16, kUbIntra16, &kUbInter16[0][0], kUbLowest16, kIsacUbShapeLevelCount16,
          kIsacUbShapeInitialIndex16, LpcCdfs().ub_shape16};
    return true;
  }
  return false;
}

// Quantised values (u domain) -> LAR vectors.
void UbShapeInverse(const UbShapeTables& t, const int* indices, double* lars) {
  double u[16], v[16];
  // Maps each index to its point on the uniform grid; 16 entries hold up to four vectors of four
  // values.
  for (int i = 0; i < 4 * t.vectors; ++i) u[i] = indices[i] * kUbShapeStep + t.lowest[i];
  for (int tt = 0; tt < t.vectors; ++tt) {
    for (int e = 0; e < 4; ++e) {
      double acc = 0;
      // Undoes the transform across vectors first; the encoder applied it last.
      for (int i = 0; i < t.vectors; ++i) acc += t.inter[tt * t.vectors + i] * u[4 * i + e];
      v[4 * tt + e] = acc;
    }
  }
  for (int tt = 0; tt < t.vectors; ++tt) {
    for (int j = 0; j < 4; ++j) {
      double acc = 0;
      for (int i = 0; i < 4; ++i) acc += t.intra[i][j] * v[4 * tt + i];
      lars[4 * tt + j] = acc + t.mean[j];
    }
  }
}

void UbGainIndices(const double* gains, int* indices, double* quantised) {
  double x[6];
  // Replacing non-finite gains and flooring small ones bounds the logarithm, so the conversion to
  // int further down cannot overflow even without a clamp in front of it.
  for (int j = 0; j < 6; ++j) x[j] = std::log(std::max(LpcFinite(gains[j]), 1e-30)) - kUbGainMean;
  double y[6];
  for (int i = 0; i < 6; ++i) {
    double acc = 0;
    for (int j = 0; j < 6; ++j) acc += kUbGainMatrix[j][i] * x[j];
    // Adding 0.5 before floor rounds halves upwards, unlike nearbyint in the lower band. A
    // coefficient of 0 at i = 0 gives 8 + 0.5, hence index 8, which stands for 0 again.
    indices[i] = std::clamp(int(std::floor((acc - kUbGainLowest[i]) / kUbGainStep + 0.5)), 0,
                            kIsacUbGainLevelCount[i] - 1);
    y[i] = indices[i] * kUbGainStep + kUbGainLowest[i];
  }
  for (int i = 0; i < 6; ++i) {
    double acc = 0;
    for (int j = 0; j < 6; ++j) acc += kUbGainMatrix[i][j] * y[j];
    // Has to stay the same arithmetic as UbGainFromIndices, or the encoder would go on with other
    // gains than the decoder.
    quantised[i] = std::exp(acc + kUbGainMean);
  }
}

void UbGainFromIndices(const int* indices, double* gains) {
  double y[6];
  for (int i = 0; i < 6; ++i) y[i] = indices[i] * kUbGainStep + kUbGainLowest[i];
  for (int i = 0; i < 6; ++i) {
    double acc = 0;
    for (int j = 0; j < 6; ++j) acc += kUbGainMatrix[i][j] * y[j];
    gains[i] = std::exp(acc + kUbGainMean);
  }
}

}  // namespace

// Quantises the shape only. The rows come back with the coefficients the decoder will have, so
// later encoding steps must use them and not the analysed ones.
void MorvaIsac_EncodeLpcLb(double* low_rows, double* high_rows, IsacBitstream* stream,
                           IsacStoredDataLb* stored_data) {
  double lars[108];
  MorvaIsac_Poly2Lar(low_rows, high_rows, lars);
  double x[108], y[108];
  for (int i = 0; i < 108; ++i) {
    x[i] = (LpcFinite(lars[i]) - kIsacLpcShapeMeans[i]) * LarScale(i % 18);
  }
  for (int s = 0; s < 6; ++s) {
    for (int j = 0; j < 18; ++j) {
      double acc = 0;
      // First transform, over the 18 values of one sub-frame; the second, over the six sub-frames,
      // follows in the next loop.
      for (int k = 0; k < 18; ++k) acc += x[18 * s + k] * kIsacLpcShapeK1[k][j];
      y[18 * s + j] = acc;
    }
  }
  int indices[108];
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 18; ++j) {
      double z = 0;
      for (int s = 0; s < 6; ++s) z += kIsacLpcShapeK2[r][s] * y[18 * s + j];
      const int i = 18 * r + j;
      // Limited, rounded, shifted and clamped in the same order as in GainIndices and for the same
      // reasons.
      indices[i] = std::clamp(int(std::nearbyint(std::clamp(z, -1e6, 1e6))) +
                                  kIsacLpcShapeOffsets[i],
                              0, int(kIsacLpcShapeMaxIndex[i]));
    }
  }
  // MorvaIsac_DecodeLpc reads this symbol first and rejects a value other than 0.
  const int model = 0;
  const uint16_t* model_cdf = kIsacLpcModelCdf;
  MorvaIsac_EncHistMulti(stream, &model, &model_cdf, 1);
  MorvaIsac_EncodeLpcShapeIndices(indices, stream);
  ShapeLevelsToLars(indices, lars);
  MorvaIsac_Lar2Poly(lars, low_rows, high_rows);
  if (stored_data) {
    // The slot is not advanced here, so MorvaIsac_EncodeLpcGainLb fills in the gains of the same
    // frame as long as the caller leaves start_index alone between the two calls.
    const int slot = stored_data->start_index;
    std::copy(indices, indices + 108, stored_data->lpc_shape_index[slot]);
    // 78 is 6 rows of 13, and the 42 below is 6 rows of 7.
    std::copy(low_rows, low_rows + 78, stored_data->low_rows[slot]);
    std::copy(high_rows, high_rows + 42, stored_data->high_rows[slot]);
  }
}

void MorvaIsac_EncodeLpcGainLb(double* low_rows, double* high_rows, IsacBitstream* stream,
                               IsacStoredDataLb* stored_data) {
  double z[12];
  int indices[12];
  GainForward(low_rows, high_rows, z);
  GainIndices(z, indices);
  if (stored_data) std::copy(indices, indices + 12, stored_data->lpc_gain_index[stored_data->start_index]);
  MorvaIsac_EncodeLpcGainIndices(indices, stream);
  // Replaces the gains with their decoded values, which are the ones the receiver will see.
  GainIndicesToRows(indices, low_rows, high_rows);
}

// Writes the 108 indices without the model symbol; code that re-encodes a stored frame has to
// write that symbol first for MorvaIsac_DecodeLpc to accept it.
void MorvaIsac_EncodeLpcShapeIndices(const int* shape_indices, IsacBitstream* stream) {
  MorvaIsac_EncHistMulti(stream, shape_indices, LpcCdfs().shape, 108);
}

void MorvaIsac_EncodeLpcGainIndices(const int* gain_indices, IsacBitstream* stream) {
  MorvaIsac_EncHistMulti(stream, gain_indices, LpcCdfs().gain, 12);
}

// Quantises gains without touching the rows or a stream; the indices can then go to
// MorvaIsac_EncodeLpcGainIndices.
void MorvaIsac_TranscodeLpcCoef(const double* low_rows, const double* high_rows,
                                int* gain_indices) {
  double z[12];
  GainForward(low_rows, high_rows, z);
  GainIndices(z, gain_indices);
}

int MorvaIsac_DecodeLpc(IsacBitstream* stream, double* low_rows, double* high_rows) {
  int model = -1;
  const uint16_t* model_cdf = kIsacLpcModelCdf;
  const uint16_t model_initial = 1;
  // Both a failed read and a model other than 0 end the decoding here, before the rows are
  // touched.
  if (MorvaIsac_DecHistOneStepMulti(&model, stream, &model_cdf, &model_initial, 1) < 0 ||
      model != 0) {
    return -kIsacErrorLpc;
  }
  int shapes[108];
  if (MorvaIsac_DecHistOneStepMulti(shapes, stream, LpcCdfs().shape, kIsacLpcShapeInitialIndex,
                                    108) < 0) {
    return -kIsacErrorLpc;
  }
  int gains[12];
  if (MorvaIsac_DecHistOneStepMulti(gains, stream, LpcCdfs().gain, kIsacLpcGainInitialIndex,
                                    12) < 0) {
    return -kIsacErrorLpc;
  }
  double lars[108];
  ShapeLevelsToLars(shapes, lars);
  // The gains go in after the polynomials so that slot 0 of each row ends up holding the gain.
  MorvaIsac_Lar2Poly(lars, low_rows, high_rows);
  GainIndicesToRows(gains, low_rows, high_rows);
  return 0;
}

// The vectors are reused on the way: polynomials on entry, log area ratios after the conversion,
// and their quantised values on return. The matching polynomials go to rows.
int MorvaIsac_EncodeLpcUb(double* vectors, IsacBitstream* stream, double* rows, int bandwidth,
                          IsacStoredDataUb* stored_data) {
  UbShapeTables t;
  // An unsupported bandwidth returns before the vectors or the stream have changed.
  if (!UbTables(bandwidth, &t)) return -1;
  const int n = 4 * t.vectors;
  MorvaIsac_Poly2LarUb(vectors, t.vectors);
  double v[16], u[16];
  for (int tt = 0; tt < t.vectors; ++tt) {
    for (int i = 0; i < 4; ++i) {
      double acc = 0;
      // Removes the mean and transforms within a vector; the next loop works across the 2 or 4
      // vectors, with the same matrices that UbShapeInverse reads transposed.
      for (int j = 0; j < 4; ++j) acc += t.intra[i][j] * (LpcFinite(vectors[4 * tt + j]) - t.mean[j]);
      v[4 * tt + i] = acc;
    }
  }
  for (int i = 0; i < t.vectors; ++i) {
    for (int e = 0; e < 4; ++e) {
      double acc = 0;
      for (int tt = 0; tt < t.vectors; ++tt) acc += t.inter[tt * t.vectors + i] * v[4 * tt + e];
      u[4 * i + e] = acc;
    }
  }
  int indices[16];
  for (int i = 0; i < n; ++i) {
    // For the first coefficient at bandwidth 12, u = 0 gives 6 + 0.5 and so index 6; values off
    // the grid end at its first or last level.
    indices[i] = std::clamp(int(std::floor((u[i] - t.lowest[i]) / kUbShapeStep + 0.5)), 0,
                            t.levels[i] - 1);
  }
  // Rebuilds the vectors from the clamped indices, as the decoder will, before rows is derived
  // from them.
  UbShapeInverse(t, indices, vectors);
  if (stored_data) std::copy(indices, indices + n, stored_data->lpc_shape_index);
  MorvaIsac_EncHistMulti(stream, indices, t.cdfs, n);
  MorvaIsac_Lar2PolyUb(vectors, rows, bandwidth);
  return 0;
}

void MorvaIsac_EncodeLpcGainUb(double* gains, IsacBitstream* stream, int* indices) {
  int idx[6];
  double quantised[6];
  UbGainIndices(gains, idx, quantised);
  // The caller's gains become the decoded ones; MorvaIsac_StoreLpcGainUb writes the same symbols
  // but leaves its input alone.
  std::copy(quantised, quantised + 6, gains);
  if (indices) std::copy(idx, idx + 6, indices);
  MorvaIsac_EncHistMulti(stream, idx, LpcCdfs().ub_gain, 6);
}

void MorvaIsac_StoreLpcGainUb(const double* gains, IsacBitstream* stream) {
  int idx[6];
  double quantised[6];
  UbGainIndices(gains, idx, quantised);
  MorvaIsac_EncHistMulti(stream, idx, LpcCdfs().ub_gain, 6);
}

void MorvaIsac_EncodeLpcUbShapeIndices(const int* indices, int bandwidth, IsacBitstream* stream) {
  UbShapeTables t;
  if (!UbTables(bandwidth, &t)) return;
  // The indices are written as given, so they must have been made for the same bandwidth: 8 for
  // 12, and 16 for 16.
  MorvaIsac_EncHistMulti(stream, indices, t.cdfs, 4 * t.vectors);
}

void MorvaIsac_EncodeLpcGainUbIndices(const int* indices, IsacBitstream* stream) {
  MorvaIsac_EncHistMulti(stream, indices, LpcCdfs().ub_gain, 6);
}

int MorvaIsac_DecodeInterpolLpcUb(IsacBitstream* stream, double* rows, int bandwidth) {
  UbShapeTables t;
  if (!UbTables(bandwidth, &t)) return -1;
  int indices[16];
  if (MorvaIsac_DecHistOneStepMulti(indices, stream, t.cdfs, t.initial, 4 * t.vectors) < 0) {
    return -kIsacErrorLpc;
  }
  double lars[16];
  UbShapeInverse(t, indices, lars);
  // Bandwidth 16 carries two sets of six gains, one after the other, behind a single shape.
  const int sets = bandwidth == 16 ? 2 : 1;
  double gains[12];
  for (int set = 0; set < sets; ++set) {
    int g[6];
    if (MorvaIsac_DecHistOneStepMulti(g, stream, LpcCdfs().ub_gain, kIsacUbGainInitialIndex,
                                      6) < 0) {
      return -kIsacErrorLpc;
    }
    UbGainFromIndices(g, gains + 6 * set);
  }
  MorvaIsac_Lar2PolyUb(lars, rows, bandwidth);
  // At bandwidth 16 the gains start in the second row: gains[0] goes to rows[5] and gains[11] to
  // rows[60], so rows needs at least 13 rows of 5. This step stores no gain in row 0.
  const int first = bandwidth == 16 ? 1 : 0;
  for (int i = 0; i < 6 * sets; ++i) rows[5 * (first + i)] = gains[i];
  return 0;
}
