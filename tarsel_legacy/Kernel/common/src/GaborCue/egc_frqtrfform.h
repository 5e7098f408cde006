// What the frequency-domain Gabor transforms share: the bank, its lazy
// rebuild per image width, the stored form (header, version 1.00, "gabor
// param = "), the check of the cue image class and the upsampling of one
// filtered response to the full image.
#ifndef TARSEL_GABORCUE_EGC_FRQTRFFORM_H_
#define TARSEL_GABORCUE_EGC_FRQTRFFORM_H_

#include <cmath>
#include <type_traits>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_frqtrafo.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/evc_trafo.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

inline constexpr int32 egc_trfVersion = 100;
// Phase code units per radian.
inline constexpr double egc_trfPhaseUnits = 10430.378350470453;

// The Gabor bank of a transform and its cache: the kernel bank with its
// initialised flag and the work spectrum.
struct egc_FrqTrfCore {
  egc_GaborParam gaborParamE;
  mutable bool initializedE = false;
  mutable egc_FrqTrafo bankE;
  mutable eim_ComplexImage frqImageE;

  // Builds the bank unless it is built for |widthA|; true when built.
  bool prepare(int32 widthA) const {
    if (initializedE && bankE.width() == widthA) return false;
    bankE.init(gaborParamE, widthA);
    initializedE = true;
    return true;
  }
  // A new bank; the kernels follow on the next transform.
  void assign(const egc_GaborParam& gaborParamA) {
    gaborParamE = gaborParamA;
    initializedE = false;
  }
  // Equal banks, and built for one width unless one is not built.
  bool sameAs(const egc_FrqTrfCore& coreA) const {
    return gaborParamE == static_cast<const ebs_Object&>(coreA.gaborParamE) &&
           (!(initializedE && coreA.initializedE) || bankE.width() == coreA.bankE.width());
  }
};

inline void egc_writeTrfBank(esm_OutStream& outA, const ebs_Object& trafoA,
                             const egc_GaborParam& gaborParamA) {
  evc_writeHeader(outA, trafoA, egc_trfVersion);
  evc_writeField(outA, "gabor param = ", gaborParamA);
}

inline egc_GaborParam egc_readTrfBank(esm_InStream& inA, ebs_Object& trafoA) {
  evc_readHeader(inA, trafoA, egc_trfVersion);
  egc_GaborParam gaborParamL;
  evc_readField(inA, "gabor param =", gaborParamL);
  return gaborParamL;
}

// |imageA| as the cue image class |Image|, else "<signatureA>: outCueImageA
// '<class>' must be '<class>'".
template <class Image>
Image& egc_trfCueImage(evc_CueImage& imageA, const char* signatureA) {
  Image* imageL = imageA.classId().isDerivedFrom(Image::staticClassId())
                      ? dynamic_cast<Image*>(&imageA)
                      : nullptr;
  if (imageL == nullptr) {
    throw ert_Error("%s: outCueImageA '%s' must be '%s'", signatureA, imageA.classId().nameE,
                    Image::staticClassId().nameE);
  }
  return *imageL;
}

inline int32 egc_trfWrap16(int64 valueA) { return static_cast<int16>(static_cast<uint16>(valueA)); }

// Upsamples the |rawWidthA|-square response |rawA| into plane |kernelA| of
// every row of a cue image |widthA| wide with |cueSizeA| coefficients
// (row m's values at m · width · cue size, plane k at k · width), widthA /
// rawWidthA a power of two above 1. Bilinear between raw samples, the last
// row and column toward the first; phases follow the neighbours' wrapped
// differences and get back the carrier |kOffsetA|. |rowWorkA| is scratch.
template <class Element>
void egc_upsamplePlane(const Element* rawA, int32 rawWidthA, Element* cueA, int32 widthA,
                       int32 cueSizeA, int32 kernelA, const ets_Float2DVec& kOffsetA,
                       std::vector<Element>& rowWorkA) {
  constexpr bool phaseL = std::is_same_v<Element, ebs_AbsPhase>;
  const int32 ratioL = widthA / rawWidthA;
  int32 expL = 1;
  if (ratioL - 1 > 2) {
    expL = 2;
    while ((1 << expL) < ratioL - 1) ++expL;
  }
  const int32 stepsL = 1 << expL;
  const float fractionL = 1.0f / static_cast<float>(stepsL);
  const int32 maskL = ratioL - 1;
  int64 columnCarrierL = 0;
  int64 pixelCarrierL = 0;
  if constexpr (phaseL) {
    columnCarrierL = std::lrint(kOffsetA.xE * stepsL * egc_trfPhaseUnits);
    pixelCarrierL = std::lrint(kOffsetA.xE * egc_trfPhaseUnits);
  }
  rowWorkA.resize(static_cast<size_t>(rawWidthA));
  Element* blendL = rowWorkA.data();
  for (int32 m = 0; m < widthA; ++m) {
    const int32 uL = m >> expL;
    const int32 phiL = m & maskL;
    const Element* rowL = rawA + static_cast<size_t>(uL) * rawWidthA;
    const Element* nextL = rawA + static_cast<size_t>(uL + 1 == rawWidthA ? 0 : uL + 1) * rawWidthA;
    if (phiL != 0) {
      const float wL = static_cast<float>(phiL) * fractionL;
      for (int32 j = 0; j < rawWidthA; ++j) {
        if constexpr (phaseL) {
          blendL[j].absE = wL * nextL[j].absE + (1.0f - wL) * rowL[j].absE;
          blendL[j].phaseE = static_cast<int16>(egc_trfWrap16(
              rowL[j].phaseE + (egc_trfWrap16(nextL[j].phaseE - rowL[j].phaseE) >> expL) * phiL));
        } else {
          blendL[j] = wL * nextL[j] + (1.0f - wL) * rowL[j];
        }
      }
    } else {
      for (int32 j = 0; j < rawWidthA; ++j) blendL[j] = rowL[j];
    }
    Element* outL = cueA + static_cast<size_t>(m) * widthA * cueSizeA +
                    static_cast<size_t>(kernelA) * widthA;
    int64 rowCarrierL = 0;
    if constexpr (phaseL) {
      rowCarrierL = std::lrint(static_cast<double>(widthA - m) * kOffsetA.yE * egc_trfPhaseUnits);
    }
    for (int32 j = 0; j < rawWidthA; ++j) {
      const Element& aL = blendL[j];
      const Element& bL = blendL[j + 1 == rawWidthA ? 0 : j + 1];
      Element* pixL = outL + static_cast<size_t>(j) * stepsL;
      if constexpr (phaseL) {
        float magL = aL.absE;
        const float dMagL = fractionL * (bL.absE - aL.absE);
        int32 phsL = egc_trfWrap16(aL.phaseE + rowCarrierL + j * columnCarrierL);
        const int64 dPhsL = (egc_trfWrap16(bL.phaseE - aL.phaseE) >> expL) + pixelCarrierL;
        for (int32 k = 0; k < stepsL; ++k) {
          pixL[k].absE = magL;
          pixL[k].phaseE = static_cast<int16>(phsL);
          magL += dMagL;
          phsL = egc_trfWrap16(phsL + dPhsL);
        }
      } else {
        float magL = aL;
        const float dMagL = fractionL * (bL - aL);
        for (int32 k = 0; k < stepsL; ++k) {
          pixL[k] = magL;
          magL += dMagL;
        }
      }
    }
  }
}

// The first checks of upsampleAlign: the response no larger than the cue
// image, the plane one of its jets' coefficients.
inline void egc_checkUpsample(int32 rawWidthA, int32 widthA, int32 cueSizeA, int32 kernelA,
                              const char* signatureA) {
  if (rawWidthA > widthA) throw ert_RangeError("%s : rawImageA larger than cueImgA", signatureA);
  if (kernelA < 0 || kernelA >= cueSizeA) {
    throw ert_RangeError("%s : kernelA >= cueImageA.cueSize()", signatureA);
  }
}

// The checks of upsampleAlign and, for a response as large as the cue
// image, the plain copy of its rows into plane |kernelA|; false when the
// response is to be upsampled.
template <class Element>
bool egc_copyPlane(const Element* rawA, int32 rawWidthA, int32 rawHeightA, Element* cueA,
                   int32 widthA, int32 cueSizeA, int32 kernelA, const char* signatureA) {
  egc_checkUpsample(rawWidthA, widthA, cueSizeA, kernelA, signatureA);
  // A raw image that is not square or whose width does not divide the cue
  // image's by a power of two is refused: the upsampling steps by that power
  // and would read past the raw image's rows.
  if (rawWidthA <= 0 || rawHeightA != rawWidthA || widthA % rawWidthA != 0 ||
      ((widthA / rawWidthA) & (widthA / rawWidthA - 1)) != 0) {
    throw ert_RangeError("%s : rawImageA %i x %i does not divide cueImgA %i wide", signatureA,
                         rawWidthA, rawHeightA, widthA);
  }
  if (rawWidthA != widthA) return false;
  for (int32 m = 0; m < widthA; ++m) {
    Element* outL = cueA + static_cast<size_t>(m) * widthA * cueSizeA +
                    static_cast<size_t>(kernelA) * widthA;
    for (int32 x = 0; x < widthA; ++x) outL[x] = rawA[static_cast<size_t>(m) * widthA + x];
  }
  return true;
}

// Row by row, the planes regrouped into pixel jets of unit Euclidean norm
// (all-zero jets stay).
template <class Element>
void egc_normalizeRows(Element* cueA, int32 widthA, int32 heightA, int32 cueSizeA,
                       std::vector<Element>& rowWorkA) {
  const size_t rowSizeL = static_cast<size_t>(widthA) * cueSizeA;
  rowWorkA.resize(rowSizeL);
  for (int32 m = 0; m < heightA; ++m) {
    Element* rowL = cueA + static_cast<size_t>(m) * rowSizeL;
    for (int32 x = 0; x < widthA; ++x) {
      Element* jetL = rowWorkA.data() + static_cast<size_t>(x) * cueSizeA;
      float sumL = 0.0f;
      for (int32 k = 0; k < cueSizeA; ++k) {
        jetL[k] = rowL[static_cast<size_t>(k) * widthA + x];
        const float aL = [&] {
          if constexpr (std::is_same_v<Element, ebs_AbsPhase>) {
            return jetL[k].absE;
          } else {
            return jetL[k];
          }
        }();
        sumL += aL * aL;
      }
      const float factorL = sumL > 0.0f ? 1.0f / std::sqrt(sumL) : 1.0f;
      for (int32 k = 0; k < cueSizeA; ++k) {
        if constexpr (std::is_same_v<Element, ebs_AbsPhase>) {
          jetL[k].absE *= factorL;
        } else {
          jetL[k] *= factorL;
        }
      }
    }
    for (size_t i = 0; i < rowSizeL; ++i) rowL[i] = rowWorkA[i];
  }
}

#endif  // TARSEL_GABORCUE_EGC_FRQTRFFORM_H_
