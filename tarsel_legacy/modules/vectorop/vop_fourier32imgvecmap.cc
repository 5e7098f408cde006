/*
 * Computes frequency features of a 32 x 32 byte image in integer arithmetic, with floating point
 * only for the tables and the final magnitudes. The map method checks the image, rebuilds the
 * tables if needed, fills a complex buffer with the windowed pixels, transforms rows, transposes,
 * transforms the needed rows again and reads coefficients through the index table. The tables
 * belong to one pair of band limits, and tablesReadyE with the remembered limits tells whether
 * they still fit.
 */
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"

#include <cmath>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

// round(32768·sin(πk/16)), k = 0 ... 15: sine of πk/16 at k, cosine at k + 8.
constexpr int32 fourierSinQ15[24] = {0,     6393,  12540, 18205, 23170, 27246, 30274, 32138,
                                     32768, 32138, 30274, 27246, 23170, 18205, 12540, 6393,
                                     0,     -6393, -12540, -18205, -23170, -27246, -30274, -32138};

// Index pairs whose five bits are mirror images, such as 3 = 00011 and 24 = 11000. The eight
// indices that read the same both ways, such as 0 and 4, stay in place and are not listed.
constexpr int32 fourierReversePairs[12][2] = {{1, 16}, {2, 8},   {3, 24},  {5, 20},
                                              {6, 12}, {7, 28},  {9, 18},  {11, 26},
                                              {13, 22}, {15, 30}, {19, 25}, {23, 29}};

const char* const fourierMapSignature =
    "void vop_Fourier32ImgVecMap::map( const eim_Image& imageA, ets_FloatVec& vecA ) const";

// The store of a value computed in 32 or more bits into the 16-bit buffer.
inline int16 fourierStore(int64 valueA) { return static_cast<int16>(valueA); }

}  // namespace

// Reorders the input by reversed bits, then combines groups of 4, 8, 16 and 32 values. The first
// pass divides by 4 and each of the other three by 2, which gives the factor 1/32 and keeps the
// intermediate values near the 16-bit range.
void vop_fourier32(int16* dataA) {
  for (const auto& pairL : fourierReversePairs) {
    std::swap(dataA[2 * pairL[0]], dataA[2 * pairL[1]]);
    std::swap(dataA[2 * pairL[0] + 1], dataA[2 * pairL[1] + 1]);
  }
  // Two levels in one pass over four complex values: the only factors are 1 and -i, so no
  // multiplication is needed. Adding 2 before the shift rounds the division by 4; four values of
  // 100 give (400 + 2) >> 2 = 100.
  for (int32 g = 0; g < 64; g += 8) {
    int16* aL = dataA + g;
    const int32 pReL = aL[0] + aL[2], pImL = aL[1] + aL[3];
    const int32 qReL = aL[0] - aL[2], qImL = aL[1] - aL[3];
    const int32 sReL = aL[4] + aL[6], sImL = aL[5] + aL[7];
    const int32 tReL = aL[4] - aL[6], tImL = aL[5] - aL[7];
    aL[0] = fourierStore((pReL + sReL + 2) >> 2);
    aL[1] = fourierStore((pImL + sImL + 2) >> 2);
    // Multiplying t by -i turns (re, im) into (im, -re), hence the crossed parts here and in the
    // three lines like it.
    aL[2] = fourierStore((qReL + tImL + 2) >> 2);
    aL[3] = fourierStore((qImL - tReL + 2) >> 2);
    aL[4] = fourierStore((pReL - sReL + 2) >> 2);
    aL[5] = fourierStore((pImL - sImL + 2) >> 2);
    aL[6] = fourierStore((qReL - tImL + 2) >> 2);
    aL[7] = fourierStore((qImL + tReL + 2) >> 2);
  }
  for (int32 spanL = 4; spanL <= 16; spanL <<= 1) {
    // The table step shrinks as the groups grow: with span 4 the step is 4, so k = 1 reads entries
    // 4 and 12, sine and cosine of π/4, both 23170.
    const int32 stepL = 16 / spanL;
    for (int32 start = 0; start < 32; start += 2 * spanL) {
      for (int32 k = 0; k < spanL; ++k) {
        const int64 sL = fourierSinQ15[k * stepL];
        const int64 cL = fourierSinQ15[k * stepL + 8];
        int16* aL = dataA + 2 * (start + k);
        int16* bL = dataA + 2 * (start + k + spanL);
        // Multiplies b by cosine minus i times sine, which leaves a product scaled by 32768. The a
        // value is raised to the same scale, so one shift by 16 removes that scale and halves the
        // sum.
        const int64 tReL = bL[0] * cL + bL[1] * sL;
        const int64 tImL = bL[1] * cL - bL[0] * sL;
        const int64 aReL = 32768 * static_cast<int64>(aL[0]);
        const int64 aImL = 32768 * static_cast<int64>(aL[1]);
        aL[0] = fourierStore((aReL + tReL + 32768) >> 16);
        aL[1] = fourierStore((aImL + tImL + 32768) >> 16);
        bL[0] = fourierStore((aReL - tReL + 32768) >> 16);
        bL[1] = fourierStore((aImL - tImL + 32768) >> 16);
      }
    }
  }
}

const ebs_ClassId& vop_Fourier32ImgVecMap::staticClassId() { return vop_classIdArr[0x0F]; }

ebs_Object& vop_Fourier32ImgVecMap::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vop_Fourier32ImgVecMap>(
      objectA, "ebs_Object& vop_Fourier32ImgVecMap::operator=( const ebs_Object& objectA ) : "));
}

// Goes through the ebs_Object form, so both base-class assignments end in the typed operator
// below.
eim_ImageVecMap& vop_Fourier32ImgVecMap::operator=(const eim_ImageVecMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vop_Fourier32ImgVecMap& vop_Fourier32ImgVecMap::operator=(const vop_Fourier32ImgVecMap& mapA) {
  fMinE = mapA.fMinE;
  fMaxE = mapA.fMaxE;
  normalizeE = mapA.normalizeE;
  // The tables are not copied; clearing the flag makes the next map build them for the new limits.
  tablesReadyE = false;
  return *this;
}

esm_OutStream& vop_Fourier32ImgVecMap::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "f min = ", fMinE);
  evc_writeField(outA, "f max = ", fMaxE);
  evc_writeField(outA, "normalize = ", normalizeE);
  return outA;
}

esm_InStream& vop_Fourier32ImgVecMap::read(esm_InStream& inA) {
  vop_Fourier32ImgVecMap readL(*this);
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "f min =", readL.fMinE);
  evc_readField(inA, "f max =", readL.fMaxE);
  // Text may lack this line, and then the copy keeps the present setting; binary data must contain
  // the value.
  if (!inA.ascii() || inA.match("normalize =")) inA.read(readL.normalizeE);
  operator=(readL);
  return inA;
}

// Fills the window, the list of coefficient offsets with their weights, and the row span for the
// second pass. The limits are remembered at the end and the ready flag is set last, so an
// exception earlier does not mark the tables as ready.
void vop_Fourier32ImgVecMap::buildTables() const {
  windowE.size(32, 32);
  for (int32 i = 0; i < 32; ++i) {
    for (int32 j = 0; j < 32; ++j) {
      const double dyL = 16 - i;
      const double dxL = 16 - j;
      const double rL = std::sqrt(dxL * dxL + dyL * dyL);
      // The weight is scaled by 16384 and falls to half, 8192, at radius 12.
      const float valueL = static_cast<float>(16384.0 / (1.0 + std::exp((rL - 12.0) * 0.5)));
      windowE.dataE[i * 32 + j] = static_cast<int16>(std::nearbyint(valueL));
    }
  }
  constexpr double piL = 3.141592653589793;
  // The limits are squared and rounded so that they compare directly with the integer g = (4r)². A
  // limit of π/2 becomes 32² = 1024, which is radius 8.
  const double loL = std::nearbyint(std::pow(fMinE / piL * 64.0, 2.0));
  const double hiL = std::nearbyint(std::pow(fMaxE / piL * 64.0, 2.0));
  indexArrE.size(0);
  weightArrE.size(0);
  // These start values form an empty span, so if nothing is selected the second pass in map runs
  // no row.
  firstRowE = 32;
  lastRowE = 0;
  ebs_ShortArr indexL;
  ebs_IntArr weightL;
  indexL.size(16 * 32);
  weightL.size(16 * 32);
  int32 countL = 0;
  for (int32 vy = 16; vy >= 1; --vy) {
    const int32 t = 16 - vy;
    for (int32 c = 0; c < 32; ++c) {
      const int32 vx = 16 - c;
      const int32 gL = 16 * (vx * vx + vy * vy);
      if (!(loL <= gL && gL < hiL)) continue;
      const int32 uL = c < 16 ? c : 32 - c;
      const int32 vL = c < 16 ? t : 32 - t;
      // The offset counts int16 values, two for each complex number: u = 3 and v = 5 give (96 + 5)
      // * 2 = 202.
      indexL.dataE[countL] = static_cast<int16>((uL * 32 + vL) * 2);
      weightL.dataE[countL] = gL;
      ++countL;
      // uL lies within 0 ... 16, so the span covers at most 17 of the 32 rows.
      if (uL < firstRowE) firstRowE = uL;
      if (uL > lastRowE) lastRowE = uL;
    }
  }
  indexL.size(countL, true);
  weightL.size(countL, true);
  indexArrE = indexL;
  weightArrE = weightL;
  bufferE.size(64, 32);
  tableFMinE = fMinE;
  tableFMaxE = fMaxE;
  tablesReadyE = true;
}

void vop_Fourier32ImgVecMap::map(const eim_Image& imageA, ets_FloatVec& vecA) const {
  const auto* byteL = dynamic_cast<const eim_ByteImage*>(&imageA);
  // Both the C++ type and the class id have to match, and a failure of either throws before any
  // work member is touched.
  if (byteL == nullptr || !imageA.isA(eim_ByteImage::staticClassId())) {
    throw ert_Error("%s:\nimageA (%s) must be eim_ByteImage", fourierMapSignature,
                    imageA.classId().nameE);
  }
  if (byteL->width() != 32 || byteL->height() != 32) {
    throw ert_Error("%s:\nsize of imageA must be 32x32", fourierMapSignature);
  }
  // The tables are otherwise rebuilt only after construction, reading and
  // assignment; a band set directly on the fields would keep the tables of
  // the old one (a plainly wrong result), so they are rebuilt then too.
  if (!tablesReadyE || tableFMinE != fMinE || tableFMaxE != fMaxE) buildTables();
  const uint8* pixL = byteL->dataE;
  int32 sumL = 0;
  for (int32 k = 0; k < 1024; ++k) sumL += pixL[k];
  // The mean carries 8 fraction bits: an average of 100 is held as 25600. The largest sum, 1024 *
  // 255, times 256 still fits in 32 bits.
  const int32 meanL = sumL * 256 / 1024;
  int16* bufL = bufferE.dataE;
  const int16* windowL = windowE.dataE;
  for (int32 k = 0; k < 1024; ++k) {
    const int32 wL = windowL[k];
    // Both terms end with 8 fraction bits, and subtracting 32768 takes off 128 to fit int16. With
    // weight 8192, mean 100 and pixel 200 the terms are 12800 and 25600, so 5632 is stored, which
    // is 150 - 128 = 22 times 256.
    bufL[2 * k] = fourierStore((((16384 - wL) * meanL + 8192) >> 14) + ((wL * pixL[k] + 32) >> 6) -
                               32768);
    bufL[2 * k + 1] = 0;
  }
  for (int32 r = 0; r < 32; ++r) vop_fourier32(bufL + 64 * r);
  // The transpose lays the columns out as rows for the second pass. Keeping k below j swaps each
  // pair once; a full loop would swap it back.
  for (int32 j = 0; j < 32; ++j) {
    for (int32 k = 0; k < j; ++k) {
      std::swap(bufL[64 * j + 2 * k], bufL[64 * k + 2 * j]);
      std::swap(bufL[64 * j + 2 * k + 1], bufL[64 * k + 2 * j + 1]);
    }
  }
  for (int32 r = firstRowE; r <= lastRowE; ++r) vop_fourier32(bufL + 64 * r);
  ets_FloatVec outL;
  outL.size(indexArrE.sizeE);
  for (int32 i = 0; i < indexArrE.sizeE; ++i) {
    const int16* cL = bufL + indexArrE.dataE[i];
    // re² + im² is taken in 64 bits: in 32 it overflows for re = im = -32768.
    const int64 squareL = static_cast<int64>(cL[0]) * cL[0] + static_cast<int64>(cL[1]) * cL[1];
    // The weight sits under the root as g = 16r², so each magnitude is multiplied by 4r.
    outL.dataE[i] = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(squareL)) *
                                                 static_cast<double>(weightArrE.dataE[i])));
  }
  if (normalizeE) {
    const float qL = ets_dotProduct(outL.dataE, outL.dataE, outL.sizeE);
    // A zero vector is left alone, since its length cannot be divided out.
    if (qL > 0.0f) {
      const float factorL = static_cast<float>(1.0 / std::sqrt(static_cast<double>(qL)));
      for (int32 i = 0; i < outL.sizeE; ++i) outL.dataE[i] *= factorL;
    }
  }
  vecA = outL;
}
